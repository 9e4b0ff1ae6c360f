#include "store/sqlite/sqlite_pool.h"

namespace {

constexpr int busy_timeout_ms = 5000;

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

SqliteConnection SqlitePool::connect(bool create, std::string& error) const {
    sqlite3* raw = nullptr;
    const int flags =
        SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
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
    SqliteConnection connection = connect(false, error);
    return Lease(this, std::move(connection), error);
}

void SqlitePool::give_back(SqliteConnection connection) {
    std::lock_guard<std::mutex> guard(idle_lock_);
    idle_.push_back(std::move(connection));
}
