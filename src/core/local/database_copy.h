#pragma once

#include <sqlite3.h>

#include <string>

#include "core/platform/files.h"

// A copy of the database open on `source` (its "main" database), made with SQLite's backup API
// inside one read transaction, so that every committed row arrives, also those still only in the
// write-ahead log of a database in WAL mode. The copy is written beside `target` in the default
// (rollback) journal mode, gets the permission bits and access and modification times the source
// file had, and is left for the caller to put in place with replace_target(). On failure nothing
// beside the target is left.
Result<ReplacementFile> copy_database_beside(sqlite3* source, const std::string& target);
