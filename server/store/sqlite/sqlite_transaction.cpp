#include "store/sqlite/sqlite_transaction.h"

#include "store/sqlite/sqlite_statement.h"

namespace {

StoreStatus exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return store_done();
    return sqlite_error(db);
}

// The texts as one JSON array, for json_each(): one statement for any number of them, each
// bound as a value. The UTF-8 stays as it is; only what JSON must escape is.
std::string json_array(const std::vector<std::string>& texts) {
    static const char digits[] = "0123456789abcdef";
    std::string array = "[";
    for (const std::string& text : texts) {
        if (array.size() > 1) array += ',';
        array += '"';
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                array += '\\';
                array += c;
            } else if (byte < 0x20) {
                array += "\\u00";
                array += digits[byte >> 4];
                array += digits[byte & 0x0F];
            } else {
                array += c;
            }
        }
        array += '"';
    }
    return array + "]";
}

StoreResult<std::vector<UserRecord>> read_users(SqliteQuery& query) {
    std::vector<UserRecord> users;
    for (;;) {
        StoreResult<bool> row = query.next();
        if (!row) return row.error();
        if (!*row) break;
        UserRecord user{query.text_at(0), query.text_at(1), std::nullopt};
        if (!query.null_at(2)) user.organization_id = query.text_at(2);
        users.push_back(std::move(user));
    }
    return users;
}

}  // namespace

StoreResult<std::unique_ptr<StoreTransaction>> SqliteTransaction::begin(SqlitePool& pool,
                                                                        TransactionMode mode) {
    SqlitePool::Lease lease = pool.lease();
    if (lease.get() == nullptr) return StoreError::failed(lease.error());
    std::unique_lock<std::mutex> guard;
    if (mode == TransactionMode::Write) guard = std::unique_lock<std::mutex>(pool.write_lock());
    std::unique_ptr<SqliteTransaction> transaction(
        new SqliteTransaction(std::move(lease), std::move(guard)));
    if (mode != TransactionMode::Read) {
        StoreStatus begun =
            exec(transaction->db(), mode == TransactionMode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
        if (!begun) return begun.error();
        transaction->open_ = true;
    }
    return std::unique_ptr<StoreTransaction>(std::move(transaction));
}

SqliteTransaction::SqliteTransaction(SqlitePool::Lease lease,
                                     std::unique_lock<std::mutex> write_guard)
    : lease_(std::move(lease)), write_guard_(std::move(write_guard)) {}

SqliteTransaction::~SqliteTransaction() {
    if (open_) sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

StoreStatus SqliteTransaction::check_writable() {
    // BEGIN IMMEDIATE took the write lock; a file opened read-only takes that as well.
    if (sqlite3_db_readonly(db(), "main") == 1)
        return StoreError::unavailable("the data file can only be read");
    return store_done();
}

StoreResult<std::int64_t> SqliteTransaction::version_of(const std::string& organization_id) {
    SqliteQuery query(db(), "SELECT version FROM item_versions WHERE organization_id = ?");
    query.text(organization_id);
    StoreResult<bool> row = query.next();
    if (!row) return row.error();
    return *row ? query.integer_at(0) : std::int64_t{0};
}

StoreResult<ItemSnapshot> SqliteTransaction::items_of(const std::string& organization_id) {
    // One statement, so the version and the items are of the same commit; one row with no
    // item when the organisation has none.
    SqliteQuery query(db(),
                      "SELECT v.version, i.id, i.name, i.quantity, i.price FROM"
                      " (SELECT coalesce(max(version), 0) AS version FROM item_versions"
                      "  WHERE organization_id = ?1) AS v"
                      " LEFT JOIN items AS i ON i.organization_id = ?1 ORDER BY i.id");
    query.text(organization_id);
    ItemSnapshot snapshot;
    for (;;) {
        StoreResult<bool> row = query.next();
        if (!row) return row.error();
        if (!*row) break;
        snapshot.version = query.integer_at(0);
        if (query.null_at(1)) continue;
        snapshot.items.push_back({query.integer_at(1), query.text_at(2), query.integer_at(3),
                                  query.real_at(4), organization_id});
    }
    return snapshot;
}

StoreResult<std::optional<std::string>> SqliteTransaction::owner_of(std::int64_t id) {
    SqliteQuery query(db(), "SELECT organization_id FROM items WHERE id = ?");
    query.integer(id);
    StoreResult<bool> row = query.next();
    if (!row) return row.error();
    if (!*row) return std::optional<std::string>();
    return std::optional<std::string>(query.text_at(0));
}

StoreResult<std::vector<UserRecord>> SqliteTransaction::users() {
    SqliteQuery query(db(),
                      "SELECT username, password, organization_id FROM users ORDER BY position");
    return read_users(query);
}

StoreResult<std::vector<UserRecord>> SqliteTransaction::users_of(
    const std::vector<std::string>& organizations) {
    SqliteQuery query(db(),
                      // Named, so statistics of a large organisation never make it a scan.
                      "SELECT username, password, organization_id FROM users"
                      " INDEXED BY users_by_organization"
                      " WHERE organization_id IN (SELECT value FROM json_each(?))"
                      " ORDER BY position");
    query.text(json_array(organizations));
    return read_users(query);
}

StoreResult<std::vector<UserRecord>> SqliteTransaction::users_named(
    const std::vector<std::string>& names) {
    SqliteQuery query(db(),
                      "SELECT username, password, organization_id FROM users"
                      " WHERE username IN (SELECT value FROM json_each(?))");
    query.text(json_array(names));
    return read_users(query);
}

StoreResult<OrganizationSize> SqliteTransaction::size_of(const std::string& organization_id) {
    SqliteQuery query(db(),
                      "SELECT coalesce((SELECT items FROM item_counts WHERE organization_id = ?1),"
                      " 0), coalesce((SELECT accounts FROM account_counts"
                      " WHERE organization_id = ?1), 0)");
    query.text(organization_id);
    StoreResult<bool> row = query.next();
    if (!row) return row.error();
    return OrganizationSize{query.integer_at(0), query.integer_at(1)};
}

StoreResult<std::vector<StoredItem>> SqliteTransaction::items_after(std::int64_t after,
                                                                    std::size_t limit) {
    SqliteQuery query(db(),
                      "SELECT id, name, quantity, price, organization_id FROM items"
                      " WHERE id > ? ORDER BY id LIMIT ?");
    query.integer(after).integer(static_cast<std::int64_t>(limit));
    std::vector<StoredItem> items;
    for (;;) {
        StoreResult<bool> row = query.next();
        if (!row) return row.error();
        if (!*row) break;
        items.push_back({query.integer_at(0), query.text_at(1), query.integer_at(2),
                         query.real_at(3), query.text_at(4)});
    }
    return items;
}

StoreResult<std::int64_t> SqliteTransaction::highest_id_given() {
    // AUTOINCREMENT keeps the highest id it gave out in sqlite_sequence, deleted or not.
    SqliteQuery query(db(),
                      "SELECT max(coalesce((SELECT max(seq) FROM sqlite_sequence"
                      " WHERE name = 'items'), 0), coalesce((SELECT max(id) FROM items), 0))");
    StoreResult<bool> row = query.next();
    if (!row) return row.error();
    return query.integer_at(0);
}

StoreStatus SqliteTransaction::add_item(const std::string& organization_id, const std::string& name,
                                        std::int64_t quantity, double price) {
    return SqliteQuery(db(),
                       "INSERT INTO items (organization_id, name, quantity, price)"
                       " VALUES (?, ?, ?, ?)")
        .text(organization_id)
        .text(name)
        .integer(quantity)
        .real(price)
        .run();
}

StoreStatus SqliteTransaction::copy_item(const StoredItem& item) {
    return SqliteQuery(db(),
                       "INSERT INTO items (id, organization_id, name, quantity, price)"
                       " VALUES (?, ?, ?, ?, ?)")
        .integer(item.id)
        .text(item.organization_id)
        .text(item.name)
        .integer(item.quantity)
        .real(item.price)
        .run();
}

StoreStatus SqliteTransaction::update_item(std::int64_t id, const std::string& name,
                                           std::int64_t quantity, double price) {
    return SqliteQuery(db(), "UPDATE items SET name = ?, quantity = ?, price = ? WHERE id = ?")
        .text(name)
        .integer(quantity)
        .real(price)
        .integer(id)
        .run();
}

StoreStatus SqliteTransaction::delete_item(std::int64_t id) {
    return SqliteQuery(db(), "DELETE FROM items WHERE id = ?").integer(id).run();
}

StoreStatus SqliteTransaction::bump_version(const std::string& organization_id) {
    return SqliteQuery(db(),
                       "INSERT INTO item_versions (organization_id, version) VALUES (?, 1)"
                       " ON CONFLICT (organization_id) DO UPDATE SET version = version + 1")
        .text(organization_id)
        .run();
}

StoreStatus SqliteTransaction::keep_ids_above(std::int64_t id) {
    StoreStatus raised =
        SqliteQuery(db(), "UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = 'items'")
            .integer(id)
            .run();
    if (!raised) return raised;
    return SqliteQuery(db(),
                       "INSERT INTO sqlite_sequence (name, seq) SELECT 'items', ?"
                       " WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'items')")
        .integer(id)
        .run();
}

StoreStatus SqliteTransaction::append_user(const UserRecord& user) {
    return SqliteQuery(db(),
                       "INSERT INTO users (username, password, organization_id) VALUES (?, ?, ?)")
        .text(user.username)
        .text(user.password)
        .optional_text(user.organization_id)
        .run();
}

StoreResult<bool> SqliteTransaction::claim_request(const std::string& key) {
    StoreStatus inserted = SqliteQuery(db(),
                                       "INSERT OR IGNORE INTO request_keys (request_key, made)"
                                       " VALUES (?, CAST(strftime('%s', 'now') AS INTEGER))")
                               .text(key)
                               .run();
    if (!inserted) return inserted.error();
    return sqlite3_changes(db()) == 1;
}

StoreStatus SqliteTransaction::lock_users() {
    // Write transactions of this file take turns already (BEGIN IMMEDIATE).
    return store_done();
}

StoreStatus SqliteTransaction::forget_request_keys(std::chrono::seconds age) {
    return SqliteQuery(db(),
                       "DELETE FROM request_keys"
                       " WHERE made < CAST(strftime('%s', 'now') AS INTEGER) - ?")
        .integer(age.count())
        .run();
}

StoreStatus SqliteTransaction::commit() {
    if (!open_) return store_done();
    StoreStatus committed = exec(db(), "COMMIT");
    if (committed) open_ = false;
    return committed;
}
