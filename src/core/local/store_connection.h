#pragma once

#include <string>

#include "common/result.h"
#include "common/sqlite_handles.h"

// Opens the connection an item store works through: read-write, the file created when absent,
// without SQLite's per-call locking (a store's connection is only ever used by the thread that
// made it), waiting up to 5 s for another program's lock, with the search's name_matches
// function (name_search_function.h).
Result<SqliteConnection> open_store_connection(const std::string& path);
