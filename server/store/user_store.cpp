#include "store/user_store.h"

#include <unordered_map>

#include "store/write_retry.h"

StoreResult<std::vector<UserRecord>> UserStore::all() const {
    return run_read<std::vector<UserRecord>>(
        engine_, [](StoreTransaction& transaction) { return transaction.users(); });
}

StoreOutcome UserStore::merge(const std::vector<UserRecord>& posted) const {
    // The read and the writes share one write transaction, so two posts made from the same
    // older document both land: the second sees the first's member as stored and keeps it.
    // Posts take turns before they read, so that none is refused for colliding with another.
    const auto merge_one = [&](StoreTransaction& transaction) -> StoreResult<std::string> {
        StoreResult<std::vector<UserRecord>> stored = transaction.users();
        if (!stored) return stored.error();
        std::unordered_map<std::string, const UserRecord*> by_name;
        for (const UserRecord& user : *stored) by_name.emplace(user.username, &user);
        std::vector<const UserRecord*> added;
        for (const UserRecord& user : posted) {
            const auto existing = by_name.find(user.username);
            if (existing == by_name.end())
                added.push_back(&user);
            else if (!(*existing->second == user))
                return "user " + user.username + " already exists with other values";
        }
        for (const UserRecord* user : added) {
            StoreStatus appended = transaction.append_user(*user);
            if (!appended) return appended.error();
        }
        return std::string();
    };
    return run_write(engine_, merge_one, WriteTurn::Users);
}
