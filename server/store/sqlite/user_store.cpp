#include "store/sqlite/user_store.h"

#include <unordered_map>

namespace {

std::optional<std::vector<UserRecord>> read_all(sqlite3* db, std::string& error) {
    SqliteStatement statement = sqlite_prepare(
        db, "SELECT username, password, organization_id FROM users ORDER BY position", error);
    if (!statement) return std::nullopt;
    std::vector<UserRecord> users;
    int rc;
    sqlite3_stmt* s = statement.get();
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        UserRecord user;
        user.username.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                             sqlite3_column_bytes(s, 0));
        user.password.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)),
                             sqlite3_column_bytes(s, 1));
        if (sqlite3_column_type(s, 2) != SQLITE_NULL)
            user.organization_id.emplace(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)),
                                         sqlite3_column_bytes(s, 2));
        users.push_back(std::move(user));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db);
        return std::nullopt;
    }
    return users;
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

std::string insert(sqlite3* db, const UserRecord& user) {
    std::string error;
    SqliteStatement statement = sqlite_prepare(
        db, "INSERT INTO users (username, password, organization_id) VALUES (?, ?, ?)", error);
    if (!statement) return error;
    bind_text(statement.get(), 1, user.username);
    bind_text(statement.get(), 2, user.password);
    if (user.organization_id)
        bind_text(statement.get(), 3, *user.organization_id);
    else
        sqlite3_bind_null(statement.get(), 3);
    return sqlite3_step(statement.get()) == SQLITE_DONE ? "" : sqlite3_errmsg(db);
}

}  // namespace

std::optional<std::vector<UserRecord>> UserStore::all(std::string& error) const {
    SqlitePool::Lease db = pool_.lease();
    if (db.get() == nullptr) {
        error = db.error();
        return std::nullopt;
    }
    return read_all(db.get(), error);
}

StoreOutcome UserStore::merge(const std::vector<UserRecord>& posted) const {
    SqlitePool::Lease db = pool_.lease();
    if (db.get() == nullptr) return StoreOutcome::failed(db.error());
    // The read and the writes share one write transaction, so two posts made from the same
    // older document both land: the second sees the first's member as stored and keeps it.
    WriteTransaction transaction(pool_, db.get());
    if (!transaction.error().empty()) return StoreOutcome::failed(transaction.error());
    std::string error;
    std::optional<std::vector<UserRecord>> stored = read_all(db.get(), error);
    if (!stored) return StoreOutcome::failed(error);
    std::unordered_map<std::string, const UserRecord*> by_name;
    for (const UserRecord& user : *stored) by_name.emplace(user.username, &user);
    std::vector<const UserRecord*> added;
    for (const UserRecord& user : posted) {
        const auto existing = by_name.find(user.username);
        if (existing == by_name.end())
            added.push_back(&user);
        else if (!(*existing->second == user))
            return StoreOutcome::refused("user " + user.username +
                                         " already exists with other values");
    }
    for (const UserRecord* user : added) {
        error = insert(db.get(), *user);
        if (!error.empty()) return StoreOutcome::failed(error);
    }
    error = transaction.commit();
    return error.empty() ? StoreOutcome::done() : StoreOutcome::failed(error);
}
