#include "store/sqlite/sqlite_statement.h"

StoreError sqlite_error(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
        return StoreError::unavailable(std::string("the data file is busy: ") + sqlite3_errmsg(db));
    return StoreError::failed(sqlite3_errmsg(db));
}

SqliteQuery::SqliteQuery(sqlite3* db, const char* sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) == SQLITE_OK)
        statement_.reset(raw);
    else
        sqlite3_finalize(raw);
}

SqliteQuery& SqliteQuery::text(const std::string& value) {
    if (statement_)
        sqlite3_bind_text(statement_.get(), ++bound_, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT);
    return *this;
}

SqliteQuery& SqliteQuery::optional_text(const std::optional<std::string>& value) {
    if (value) return text(*value);
    if (statement_) sqlite3_bind_null(statement_.get(), ++bound_);
    return *this;
}

SqliteQuery& SqliteQuery::integer(std::int64_t value) {
    if (statement_) sqlite3_bind_int64(statement_.get(), ++bound_, value);
    return *this;
}

SqliteQuery& SqliteQuery::real(double value) {
    if (statement_) sqlite3_bind_double(statement_.get(), ++bound_, value);
    return *this;
}

StoreResult<bool> SqliteQuery::next() {
    if (!statement_) return sqlite_error(db_);
    const int rc = sqlite3_step(statement_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return sqlite_error(db_);
}

StoreStatus SqliteQuery::run() {
    StoreResult<bool> row = next();
    if (!row) return row.error();
    return store_done();
}

std::int64_t SqliteQuery::integer_at(int column) const {
    return sqlite3_column_int64(statement_.get(), column);
}

double SqliteQuery::real_at(int column) const {
    return sqlite3_column_double(statement_.get(), column);
}

std::string SqliteQuery::text_at(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_.get(), column));
    return text != nullptr ? std::string(text, sqlite3_column_bytes(statement_.get(), column))
                           : std::string();
}

bool SqliteQuery::null_at(int column) const {
    return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}
