#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/sqlite/sqlite_pool.h"
#include "store/store_outcome.h"

// One member of the user document; its key is always the username.
struct UserRecord {
    std::string username;
    std::string password;  // the password hash
    std::optional<std::string> organization_id;

    bool operator==(const UserRecord& other) const {
        return username == other.username && password == other.password &&
               organization_id == other.organization_id;
    }
};

// The shared user document, kept in the order its members were added. It only grows: a post
// may add members, never change one.
class UserStore {
  public:
    explicit UserStore(SqlitePool& pool) : pool_(pool) {}

    // Every member in document order; nullopt with error set when the read fails.
    std::optional<std::vector<UserRecord>> all(std::string& error) const;

    // Takes a posted document in one transaction: members already stored must be unchanged
    // (a member left out is kept, the poster had an older copy); the others are appended in
    // the posted order. One changed member refuses the whole document.
    StoreOutcome merge(const std::vector<UserRecord>& posted) const;

  private:
    SqlitePool& pool_;
};
