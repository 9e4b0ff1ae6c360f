#include "store/sqlite/item_store.h"

namespace {

std::string column_text(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text != nullptr ? std::string(text, sqlite3_column_bytes(statement, column)) : "";
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// Whether the id names an item of the organisation; nullopt when the read fails.
std::optional<bool> owned(sqlite3* db, std::int64_t id, const std::string& organization_id,
                          std::string& error) {
    SqliteStatement statement =
        sqlite_prepare(db, "SELECT 1 FROM items WHERE id = ? AND organization_id = ?", error);
    if (!statement) return std::nullopt;
    sqlite3_bind_int64(statement.get(), 1, id);
    bind_text(statement.get(), 2, organization_id);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    error = sqlite3_errmsg(db);
    return std::nullopt;
}

std::optional<std::int64_t> read_version(sqlite3* db, const std::string& organization_id,
                                         std::string& error) {
    SqliteStatement statement =
        sqlite_prepare(db, "SELECT version FROM item_versions WHERE organization_id = ?", error);
    if (!statement) return std::nullopt;
    bind_text(statement.get(), 1, organization_id);
    const int rc = sqlite3_step(statement.get());
    if (rc == SQLITE_ROW) return sqlite3_column_int64(statement.get(), 0);
    if (rc == SQLITE_DONE) return 0;
    error = sqlite3_errmsg(db);
    return std::nullopt;
}

std::string bump_version(sqlite3* db, const std::string& organization_id) {
    std::string error;
    SqliteStatement statement =
        sqlite_prepare(db,
                       "INSERT INTO item_versions (organization_id, version) VALUES (?, 1)"
                       " ON CONFLICT (organization_id) DO UPDATE SET version = version + 1",
                       error);
    if (!statement) return error;
    bind_text(statement.get(), 1, organization_id);
    return sqlite3_step(statement.get()) == SQLITE_DONE ? "" : sqlite3_errmsg(db);
}

// Runs one write statement; "" on success.
std::string write(sqlite3* db, const ItemChange& change) {
    static const char* const sql[] = {
        "INSERT INTO items (organization_id, name, quantity, price) VALUES (?, ?, ?, ?)",
        "UPDATE items SET name = ?, quantity = ?, price = ? WHERE id = ?",
        "DELETE FROM items WHERE id = ?",
    };
    std::string error;
    SqliteStatement statement = sqlite_prepare(db, sql[static_cast<int>(change.kind)], error);
    if (!statement) return error;
    sqlite3_stmt* s = statement.get();
    switch (change.kind) {
        case ItemChange::Kind::Add:
            bind_text(s, 1, change.organization_id);
            bind_text(s, 2, change.name);
            sqlite3_bind_int64(s, 3, change.quantity);
            sqlite3_bind_double(s, 4, change.price);
            break;
        case ItemChange::Kind::Update:
            bind_text(s, 1, change.name);
            sqlite3_bind_int64(s, 2, change.quantity);
            sqlite3_bind_double(s, 3, change.price);
            sqlite3_bind_int64(s, 4, change.id);
            break;
        case ItemChange::Kind::Delete:
            sqlite3_bind_int64(s, 1, change.id);
            break;
    }
    return sqlite3_step(s) == SQLITE_DONE ? "" : sqlite3_errmsg(db);
}

}  // namespace

std::optional<std::int64_t> ItemStore::version_of(const std::string& organization_id,
                                                  std::string& error) const {
    SqlitePool::Lease db = pool_.lease();
    if (db.get() == nullptr) {
        error = db.error();
        return std::nullopt;
    }
    return read_version(db.get(), organization_id, error);
}

std::optional<ItemSnapshot> ItemStore::items_of(const std::string& organization_id,
                                                std::string& error) const {
    SqlitePool::Lease db = pool_.lease();
    if (db.get() == nullptr) {
        error = db.error();
        return std::nullopt;
    }
    const ReadTransaction snapshot(db.get());
    if (!snapshot.error().empty()) {
        error = snapshot.error();
        return std::nullopt;
    }
    ItemSnapshot result;
    const std::optional<std::int64_t> version = read_version(db.get(), organization_id, error);
    if (!version) return std::nullopt;
    result.version = *version;
    SqliteStatement statement =
        sqlite_prepare(db.get(),
                       "SELECT id, name, quantity, price, organization_id FROM items"
                       " WHERE organization_id = ? ORDER BY id",
                       error);
    if (!statement) return std::nullopt;
    bind_text(statement.get(), 1, organization_id);
    std::vector<StoredItem>& items = result.items;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        sqlite3_stmt* s = statement.get();
        items.push_back({sqlite3_column_int64(s, 0), column_text(s, 1), sqlite3_column_int64(s, 2),
                         sqlite3_column_double(s, 3), column_text(s, 4)});
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db.get());
        return std::nullopt;
    }
    return result;
}

StoreOutcome ItemStore::apply(const std::string& organization_id,
                              const std::vector<ItemChange>& changes) const {
    SqlitePool::Lease db = pool_.lease();
    if (db.get() == nullptr) return StoreOutcome::failed(db.error());
    WriteTransaction transaction(pool_, db.get());
    if (!transaction.error().empty()) return StoreOutcome::failed(transaction.error());
    for (const ItemChange& change : changes) {
        if (change.kind == ItemChange::Kind::Add) {
            if (change.organization_id != organization_id)
                return StoreOutcome::refused("an added item must belong to the organisation");
        } else {
            std::string error;
            const std::optional<bool> mine = owned(db.get(), change.id, organization_id, error);
            if (!mine) return StoreOutcome::failed(error);
            if (!*mine)
                return StoreOutcome::refused("item " + std::to_string(change.id) +
                                             " is not an item of the organisation");
        }
        const std::string error = write(db.get(), change);
        if (!error.empty()) return StoreOutcome::failed(error);
    }
    if (!changes.empty()) {
        const std::string error = bump_version(db.get(), organization_id);
        if (!error.empty()) return StoreOutcome::failed(error);
    }
    const std::string error = transaction.commit();
    return error.empty() ? StoreOutcome::done() : StoreOutcome::failed(error);
}
