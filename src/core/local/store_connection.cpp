#include "core/local/store_connection.h"

#include "core/local/name_search_function.h"

namespace {

const int kBusyTimeoutMs = 5000;

}  // namespace

Result<SqliteConnection> open_store_connection(const std::string& path) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteConnection conn(raw);
    if (opened != SQLITE_OK) return Failure{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
    sqlite3_busy_timeout(conn.get(), kBusyTimeoutMs);
    if (!register_name_search(conn.get())) return Failure{sqlite3_errmsg(conn.get())};
    return conn;
}
