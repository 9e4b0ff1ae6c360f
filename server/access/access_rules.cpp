#include "access/access_rules.h"

#include <algorithm>

bool may_act_for(const ClientIdentity* identity,
                 const std::optional<std::string>& organization_id) {
    if (identity == nullptr) return true;
    if (!organization_id) return false;
    const std::vector<std::string>& organizations = identity->organizations;
    return std::find(organizations.begin(), organizations.end(), *organization_id) !=
           organizations.end();
}

std::vector<UserRecord> users_visible_to(const ClientIdentity* identity,
                                         std::vector<UserRecord> users) {
    if (identity == nullptr) return users;
    users.erase(std::remove_if(users.begin(), users.end(),
                               [identity](const UserRecord& user) {
                                   return !may_act_for(identity, user.organization_id);
                               }),
                users.end());
    return users;
}

bool may_post_users(const ClientIdentity* identity, const std::vector<UserRecord>& posted) {
    return std::all_of(posted.begin(), posted.end(), [identity](const UserRecord& user) {
        return may_act_for(identity, user.organization_id);
    });
}
