#pragma once

#include <sqlite3.h>

// Makes the SQL function name_matches(name, keyword) known to the connection: 1 when the name
// matches the keyword as NameSearch does (name_search.h), 0 otherwise and for a NULL name. The
// keyword is folded once per statement. False, with SQLite's error on the connection, when the
// function could not be registered.
bool register_name_search(sqlite3* conn);
