#include "support/core/sql_script.h"

#include <stdexcept>

#include "common/sqlite_handles.h"

void sql(const std::string& path, const std::string& statements) {
    sqlite3* raw = nullptr;
    sqlite3_open(path.c_str(), &raw);
    SqliteConnection conn(raw);
    char* message = nullptr;
    if (sqlite3_exec(conn.get(), statements.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : "?";
        sqlite3_free(message);
        throw std::runtime_error(text);
    }
}
