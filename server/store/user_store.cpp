#include "store/user_store.h"

#include <map>
#include <unordered_map>

#include "log/text_excerpt.h"
#include "store/write_retry.h"

namespace {

// Why the added members would take an organisation past its quota; "" when none would.
StoreResult<std::string> past_quota(StoreTransaction& transaction,
                                    const std::vector<const UserRecord*>& added,
                                    std::uint64_t quota) {
    std::map<std::string, std::int64_t> adding;
    for (const UserRecord* user : added)
        if (user->organization_id) ++adding[*user->organization_id];
    for (const auto& [organization, count] : adding) {
        StoreResult<OrganizationSize> size = transaction.size_of(organization);
        if (!size) return size.error();
        const std::int64_t after = size->accounts + count;
        if (after > static_cast<std::int64_t>(quota))
            return "organisation " + text_excerpt(organization) + " would hold " +
                   std::to_string(after) + " accounts, more than this server keeps for one (" +
                   std::to_string(quota) + ")";
    }
    return std::string();
}

}  // namespace

StoreResult<std::vector<UserRecord>> UserStore::all() const {
    return run_read<std::vector<UserRecord>>(
        engine_, [](StoreTransaction& transaction) { return transaction.users(); });
}

StoreResult<std::vector<UserRecord>> UserStore::of(
    const std::vector<std::string>& organizations) const {
    if (organizations.empty()) return std::vector<UserRecord>();
    return run_read<std::vector<UserRecord>>(engine_, [&](StoreTransaction& transaction) {
        return transaction.users_of(organizations);
    });
}

StoreOutcome UserStore::merge(const std::vector<UserRecord>& posted) const {
    std::vector<std::string> names;
    names.reserve(posted.size());
    for (const UserRecord& user : posted) names.push_back(user.username);
    bool over_quota = false;
    // The read and the writes share one write transaction, so two posts made from the same
    // older document both land: the second sees the first's member as stored and keeps it.
    // Posts take turns before they read, so that none is refused for colliding with another.
    const auto merge_one = [&](StoreTransaction& transaction) -> StoreResult<std::string> {
        over_quota = false;
        StoreResult<std::vector<UserRecord>> stored = transaction.users_named(names);
        if (!stored) return stored.error();
        std::unordered_map<std::string, const UserRecord*> by_name;
        for (const UserRecord& user : *stored) by_name.emplace(user.username, &user);
        std::vector<const UserRecord*> added;
        for (const UserRecord& user : posted) {
            const auto existing = by_name.find(user.username);
            if (existing == by_name.end())
                added.push_back(&user);
            else if (!(*existing->second == user))
                return "user " + text_excerpt(user.username) + " already exists with other values";
        }
        if (quotas_.accounts_per_organization != 0) {
            StoreResult<std::string> past =
                past_quota(transaction, added, quotas_.accounts_per_organization);
            if (!past || !past->empty()) {
                over_quota = past.ok();
                return past;
            }
        }
        for (const UserRecord* user : added) {
            StoreStatus appended = transaction.append_user(*user);
            if (!appended) return appended.error();
        }
        return std::string();
    };
    StoreOutcome outcome = run_write(engine_, merge_one, WriteTurn::Users);
    if (over_quota && outcome.status == StoreOutcome::Status::Refused)
        outcome.status = StoreOutcome::Status::OverQuota;
    return outcome;
}
