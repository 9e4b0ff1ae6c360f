#include "store/sqlite/sqlite_pool.h"

namespace {

constexpr int busy_timeout_ms = 5000;

// Items belong to one organisation each; users keep the order they were added in through the
// ever-growing position.
constexpr const char* schema =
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

}  // namespace

std::string sqlite_exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return {};
    std::string error = message != nullptr ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return error;
}

SqliteStatement sqlite_prepare(sqlite3* db, const char* sql, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_finalize(raw);
        return nullptr;
    }
    return SqliteStatement(raw);
}

SqlitePool::Lease::Lease(SqlitePool* pool, SqliteConnection connection, std::string error)
    : pool_(pool), connection_(std::move(connection)), error_(std::move(error)) {}

SqlitePool::Lease::~Lease() {
    if (pool_ != nullptr && connection_) pool_->give_back(std::move(connection_));
}

std::unique_ptr<SqlitePool> SqlitePool::open(const std::string& path, std::string& error) {
    std::unique_ptr<SqlitePool> pool(new SqlitePool(path));
    SqliteConnection first = pool->connect(error);
    if (!first) return nullptr;
    // WAL lets readers go on while a writer commits.
    SqliteStatement wal = sqlite_prepare(first.get(), "PRAGMA journal_mode=WAL", error);
    if (!wal || sqlite3_step(wal.get()) != SQLITE_ROW) {
        if (error.empty()) error = sqlite3_errmsg(first.get());
        return nullptr;
    }
    wal.reset();
    error = sqlite_exec(first.get(), schema);
    if (!error.empty()) return nullptr;
    pool->give_back(std::move(first));
    return pool;
}

SqliteConnection SqlitePool::connect(std::string& error) const {
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path_.c_str(), &raw, flags, nullptr);
    SqliteConnection connection(raw);
    if (rc != SQLITE_OK) {
        error = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
        return nullptr;
    }
    sqlite3_busy_timeout(raw, busy_timeout_ms);
    sqlite3_extended_result_codes(raw, 1);
    return connection;
}

SqlitePool::Lease SqlitePool::lease() {
    {
        std::lock_guard<std::mutex> guard(idle_lock_);
        if (!idle_.empty()) {
            SqliteConnection connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection), {});
        }
    }
    std::string error;
    SqliteConnection connection = connect(error);
    return Lease(this, std::move(connection), error);
}

void SqlitePool::give_back(SqliteConnection connection) {
    std::lock_guard<std::mutex> guard(idle_lock_);
    idle_.push_back(std::move(connection));
}

WriteTransaction::WriteTransaction(SqlitePool& pool, sqlite3* db)
    : guard_(pool.write_lock()), db_(db) {
    error_ = sqlite_exec(db_, "BEGIN IMMEDIATE");
    open_ = error_.empty();
}

WriteTransaction::~WriteTransaction() {
    if (open_) sqlite_exec(db_, "ROLLBACK");
}

ReadTransaction::ReadTransaction(sqlite3* db) : db_(db) { error_ = sqlite_exec(db_, "BEGIN"); }

ReadTransaction::~ReadTransaction() {
    if (error_.empty()) sqlite_exec(db_, "COMMIT");
}

std::string WriteTransaction::commit() {
    std::string error = sqlite_exec(db_, "COMMIT");
    if (error.empty()) open_ = false;
    return error;
}
