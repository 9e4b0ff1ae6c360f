#include "store/store_copy.h"

#include <algorithm>
#include <set>

namespace {

constexpr std::size_t batch = 1000;

std::string copy_items(StoreTransaction& source, StoreTransaction& target, CopyCounts& counts) {
    std::set<std::string> organizations;
    std::int64_t after = 0;
    for (;;) {
        StoreResult<std::vector<StoredItem>> items = source.items_after(after, batch);
        if (!items) return "cannot read the source: " + items.error().message;
        for (const StoredItem& item : *items) {
            StoreStatus copied = target.copy_item(item);
            if (!copied)
                return "cannot copy item " + std::to_string(item.id) + ": " +
                       copied.error().message;
            organizations.insert(item.organization_id);
        }
        counts.items += items->size();
        if (items->size() < batch) break;
        after = items->back().id;
    }
    // Answers a server kept for the target's earlier items must not be taken for these.
    for (const std::string& organization : organizations) {
        StoreStatus bumped = target.bump_version(organization);
        if (!bumped) return "cannot write the target: " + bumped.error().message;
    }
    counts.organizations = organizations.size();
    return {};
}

std::string copy_users(StoreTransaction& source, StoreTransaction& target, CopyCounts& counts) {
    StoreResult<std::vector<UserRecord>> users = source.users();
    if (!users) return "cannot read the source: " + users.error().message;
    for (const UserRecord& user : *users) {
        StoreStatus appended = target.append_user(user);
        if (!appended) return "cannot copy user " + user.username + ": " + appended.error().message;
    }
    counts.users = users->size();
    return {};
}

std::string keep_ids(std::int64_t source_highest, StoreTransaction& target) {
    StoreResult<std::int64_t> target_highest = target.highest_id_given();
    if (!target_highest) return "cannot read the target: " + target_highest.error().message;
    StoreStatus kept = target.keep_ids_above(std::max(source_highest, *target_highest));
    return kept ? "" : "cannot write the target: " + kept.error().message;
}

std::string check_empty(StoreTransaction& target) {
    StoreResult<std::vector<StoredItem>> items = target.items_after(0, 1);
    if (!items) return "cannot read the target: " + items.error().message;
    StoreResult<std::vector<UserRecord>> users = target.users();
    if (!users) return "cannot read the target: " + users.error().message;
    if (!items->empty() || !users->empty())
        return "the target already holds items or user records; copy only into an empty store";
    return {};
}

}  // namespace

std::string copy_store(StoreEngine& from, StoreEngine& to, CopyCounts& counts) {
    counts = {};
    StoreResult<std::unique_ptr<StoreTransaction>> source = from.begin(TransactionMode::Snapshot);
    if (!source) return "cannot read the source: " + source.error().message;
    // The snapshot is taken by the first read, before the target's transaction begins: a
    // snapshot that waits to be safe from serializable writers must not wait for ours.
    StoreResult<std::int64_t> source_highest = (*source)->highest_id_given();
    if (!source_highest) return "cannot read the source: " + source_highest.error().message;
    StoreResult<std::unique_ptr<StoreTransaction>> target = to.begin(TransactionMode::Write);
    if (!target) return "cannot write the target: " + target.error().message;
    std::string error = check_empty(**target);
    if (error.empty()) error = copy_items(**source, **target, counts);
    if (error.empty()) error = copy_users(**source, **target, counts);
    if (error.empty()) error = keep_ids(*source_highest, **target);
    if (!error.empty()) return error;
    StoreStatus committed = (*target)->commit();
    if (!committed) return "cannot write the target: " + committed.error().message;
    return {};
}
