#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The records the store keeps, as both engines read and write them.

struct StoredItem {
    std::int64_t id = 0;
    std::string name;
    std::int64_t quantity = 0;
    double price = 0.0;
    std::string organization_id;
};

// One record of a sync request, already checked for shape.
struct ItemChange {
    enum class Kind { Add, Update, Delete };
    Kind kind = Kind::Add;
    std::int64_t id = 0;  // update, delete
    std::string name;     // add, update
    std::int64_t quantity = 0;
    double price = 0.0;
    std::string organization_id;  // add
};

// An organisation's items by ascending id, as of one version of them.
struct ItemSnapshot {
    std::int64_t version = 0;
    std::vector<StoredItem> items;
};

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

// How much one organisation holds: what the quotas are checked against.
struct OrganizationSize {
    std::int64_t items = 0;
    std::int64_t accounts = 0;
};
