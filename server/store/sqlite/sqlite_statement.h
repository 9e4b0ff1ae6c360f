#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/sqlite_handles.h"
#include "store/store_result.h"

// The store's error for the connection's last failure: a file locked by another program past
// the busy time-out is unavailable for now, anything else failed.
StoreError sqlite_error(sqlite3* db);

// One statement with its parameters bound in order, stepped row by row.
class SqliteQuery {
  public:
    SqliteQuery(sqlite3* db, const char* sql);

    SqliteQuery& text(const std::string& value);
    SqliteQuery& optional_text(const std::optional<std::string>& value);
    SqliteQuery& integer(std::int64_t value);
    SqliteQuery& real(double value);

    // True with a row to read, false once there are no more.
    StoreResult<bool> next();
    // Steps a statement that gives no rows.
    StoreStatus run();

    std::int64_t integer_at(int column) const;
    double real_at(int column) const;
    std::string text_at(int column) const;
    bool null_at(int column) const;

  private:
    sqlite3* db_;
    SqliteStatement statement_;
    int bound_ = 0;
};
