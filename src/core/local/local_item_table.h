#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.h"
#include "common/sqlite_handles.h"
#include "core/items/item_list.h"

// The local half of the item store: the table `inventory` in one SQLite file, and the backup and
// restore of that file. It prints the console lines these operations name and returns every
// failure as a value with its text.
class LocalItemTable {
  public:
    // Opens db_name (creating the file when absent) and creates the table when missing. A file
    // that is not an SQLite database is left untouched; is_open() is then false and
    // open_error() says why.
    explicit LocalItemTable(std::string db_name);

    const std::string& db_name() const { return db_name_; }
    bool is_open() const { return conn_ != nullptr; }
    // Why the last attempt to open the file failed; empty while a connection is open.
    const std::string& open_error() const { return open_error_; }

    Status create_table();

    // Every row in the table's order. A failed read prints its console line.
    Result<ItemList> items();
    // The rows whose name matches the keyword (NameSearch) or whose id is the keyword
    // (keyword_id); a failed read prints its console line.
    Result<ItemList> search(const std::string& keyword);
    Status add(const std::string& name, std::int64_t quantity, double price);
    Status update(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                  double price);
    Status remove(std::int64_t item_id);

    // Copies the file, in one snapshot of every committed row, to the name typed.
    Status back_up(const std::string& backup_filename);
    // Replaces the file with the chosen one once it proved to be an intact inventory database,
    // keeping a copy of the current file first unless overwrite; the kept copy's path, or "".
    Result<std::string> restore(const std::string& backup_filename, bool overwrite);

    void close() { conn_.reset(); }

  private:
    Status open_connection();
    Status connected() const;
    Result<ItemList> query(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
    Status change(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
    // The file a backup writes: its folder in canonical form, its name as typed.
    std::string backup_target(const std::string& backup_filename) const;
    std::string kept_copy_path() const;
    std::string replace_with(const std::string& backup_filename, bool overwrite);

    std::string db_name_;
    SqliteConnection conn_;
    std::string open_error_;
};
