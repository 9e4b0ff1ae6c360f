#include "store/sqlite/sqlite_engine.h"

#include <chrono>
#include <thread>

#include "store/sqlite/sqlite_statement.h"
#include "store/sqlite/sqlite_transaction.h"
#include "store/store_schema.h"

namespace {

// Items belong to one organisation each; users keep the order they were added in through the
// ever-growing position.
constexpr const char* tables =
    "CREATE TABLE IF NOT EXISTS items ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " organization_id TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " quantity INTEGER NOT NULL,"
    " price REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS items_by_organization ON items (organization_id, id);"
    // Grows with every change to an organisation's items, so an answer can be reused until
    // the next change.
    "CREATE TABLE IF NOT EXISTS item_versions ("
    " organization_id TEXT PRIMARY KEY,"
    " version INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS users ("
    " position INTEGER PRIMARY KEY AUTOINCREMENT,"
    " username TEXT NOT NULL UNIQUE,"
    " password TEXT NOT NULL,"
    " organization_id TEXT);";

// Users are read by organisation through an index, and each organisation's size is kept by the
// database itself as rows come and go, so a quota is one lookup rather than a count; what a
// store of the first layout already held is counted once.
constexpr const char* sizes =
    "CREATE INDEX IF NOT EXISTS users_by_organization ON users (organization_id, position);"
    "CREATE TABLE IF NOT EXISTS item_counts ("
    " organization_id TEXT PRIMARY KEY,"
    " items INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS account_counts ("
    " organization_id TEXT PRIMARY KEY,"
    " accounts INTEGER NOT NULL) WITHOUT ROWID;"
    "CREATE TRIGGER IF NOT EXISTS item_counted AFTER INSERT ON items BEGIN"
    " INSERT INTO item_counts (organization_id, items) VALUES (NEW.organization_id, 1)"
    " ON CONFLICT (organization_id) DO UPDATE SET items = items + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS item_uncounted AFTER DELETE ON items BEGIN"
    " UPDATE item_counts SET items = items - 1 WHERE organization_id = OLD.organization_id; END;"
    "CREATE TRIGGER IF NOT EXISTS account_counted AFTER INSERT ON users"
    " WHEN NEW.organization_id IS NOT NULL BEGIN"
    " INSERT INTO account_counts (organization_id, accounts) VALUES (NEW.organization_id, 1)"
    " ON CONFLICT (organization_id) DO UPDATE SET accounts = accounts + 1; END;"
    "CREATE TRIGGER IF NOT EXISTS account_uncounted AFTER DELETE ON users"
    " WHEN OLD.organization_id IS NOT NULL BEGIN"
    " UPDATE account_counts SET accounts = accounts - 1"
    " WHERE organization_id = OLD.organization_id; END;"
    "DELETE FROM item_counts;"
    "INSERT INTO item_counts (organization_id, items)"
    " SELECT organization_id, count(*) FROM items GROUP BY organization_id;"
    "DELETE FROM account_counts;"
    "INSERT INTO account_counts (organization_id, accounts)"
    " SELECT organization_id, count(*) FROM users WHERE organization_id IS NOT NULL"
    " GROUP BY organization_id;";

// The keys of recent writes, each stored by its write's own transaction, so a write tried
// again can tell whether it landed already; made: seconds since 1970.
constexpr const char* request_keys =
    "CREATE TABLE IF NOT EXISTS request_keys ("
    " request_key TEXT PRIMARY KEY,"
    " made INTEGER NOT NULL) WITHOUT ROWID";

std::optional<bool> table_exists(sqlite3* db, const char* name, std::string& error) {
    SqliteQuery query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    query.text(name);
    StoreResult<bool> row = query.next();
    if (!row) {
        error = row.error().message;
        return std::nullopt;
    }
    return *row;
}

std::string record_layout(sqlite3* db) {
    StoreStatus recorded = SqliteQuery(db, "INSERT INTO store_schema (version) VALUES (?)")
                               .integer(store_schema_version)
                               .run();
    return recorded ? "" : recorded.error().message;
}

std::string lay_out(sqlite3* db) {
    std::string error = sqlite_exec(db, tables);
    if (error.empty()) error = sqlite_exec(db, sizes);
    if (error.empty())
        error =
            sqlite_exec(db, "CREATE TABLE IF NOT EXISTS store_schema (version INTEGER NOT NULL)");
    return error.empty() ? record_layout(db) : error;
}

// A store of an earlier layout gets what this one adds.
std::string upgrade(sqlite3* db) {
    std::string error = sqlite_exec(db, sizes);
    return error.empty() ? record_layout(db) : error;
}

std::string newer_layout(std::int64_t version) {
    return "the store was laid out by a newer inventory-server (schema version " +
           std::to_string(version) + "; this server knows up to " +
           std::to_string(store_schema_version) + ")";
}

// Files from before the layout version was recorded hold the tables of version 1; with
// create, they are brought up to this layout and get the record.
std::string settle_layout(sqlite3* db, bool create) {
    std::string error;
    const std::optional<bool> recorded = table_exists(db, "store_schema", error);
    if (!recorded) return error;
    if (*recorded) {
        SqliteQuery query(db, "SELECT max(version) FROM store_schema");
        StoreResult<bool> row = query.next();
        if (!row) return row.error().message;
        const std::int64_t version = query.integer_at(0);
        if (version > store_schema_version) return newer_layout(version);
        // A copy's source is read as it is.
        return version < store_schema_version && create ? upgrade(db) : "";
    }
    const std::optional<bool> items = table_exists(db, "items", error);
    if (!items) return error;
    if (!create) return *items ? "" : "the file holds no inventory store";
    return lay_out(db);
}

// Stores laid out before writes kept request keys get their table; readers need none.
std::string settle_request_keys(sqlite3* db, bool create) {
    if (!create) return {};
    std::string error;
    const std::optional<bool> found = table_exists(db, "request_keys", error);
    if (!found) return error;
    return *found ? "" : sqlite_exec(db, request_keys);
}

// SQLite answers a change of journal mode that meets another connection's lock as busy at
// once, without its busy handler: servers starting together on a new file wait their turn here.
std::string settle_journal_mode(sqlite3* db, bool create) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        SqliteQuery wal(db, create ? "PRAGMA journal_mode=WAL" : "PRAGMA journal_mode");
        StoreResult<bool> row = wal.next();
        if (row) return *row ? "" : "cannot read the journal mode";
        if (row.error().kind != StoreError::Kind::Unavailable ||
            std::chrono::steady_clock::now() > deadline)
            return row.error().message;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Inside one write transaction, so servers starting together on the same file lay it out once.
std::string check_layout(sqlite3* db, bool create) {
    std::string error = sqlite_exec(db, "BEGIN IMMEDIATE");
    if (!error.empty()) return error;
    error = settle_layout(db, create);
    if (error.empty()) error = settle_request_keys(db, create);
    if (error.empty()) error = sqlite_exec(db, "COMMIT");
    if (!error.empty()) sqlite_exec(db, "ROLLBACK");
    return error;
}

}  // namespace

std::unique_ptr<SqliteEngine> SqliteEngine::open(const std::string& path, bool create,
                                                 std::string& error) {
    std::unique_ptr<SqliteEngine> engine(new SqliteEngine(path));
    SqliteConnection first = engine->pool_.connect(create, error);
    if (!first) return nullptr;
    // WAL lets readers go on while a writer commits. Reading the mode also tells whether the
    // file is a database at all.
    error = settle_journal_mode(first.get(), create);
    if (!error.empty()) return nullptr;
    error = check_layout(first.get(), create);
    if (!error.empty()) return nullptr;
    engine->pool_.adopt(std::move(first));
    return engine;
}

StoreResult<std::unique_ptr<StoreTransaction>> SqliteEngine::begin_within(TransactionMode mode,
                                                                          const TransactionTime&) {
    // The file is always there: nothing to wait for beyond the busy time-out.
    return SqliteTransaction::begin(pool_, mode);
}

void SqliteEngine::forget_request_keys(std::chrono::seconds age) {
    StoreResult<std::unique_ptr<StoreTransaction>> transaction =
        SqliteTransaction::begin(pool_, TransactionMode::Write);
    if (!transaction) return;
    auto& sqlite = static_cast<SqliteTransaction&>(**transaction);
    if (sqlite.forget_request_keys(age)) sqlite.commit();
}
