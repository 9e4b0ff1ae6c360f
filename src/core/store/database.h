#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/json/json_text.h"
#include "common/sqlite_handles.h"
#include "core/items/item.h"
#include "core/items/item_list.h"
#include "core/org/org_client.h"

// The one object through which items are read and changed. Every item operation takes the
// login's organisation id: a non-empty id works on the organisation server, none or "" on the
// local SQLite file. Backup and restore always act on the local file.
//
// Failures never escape as exceptions: operations return false or an empty list, after a console
// line where the program prints one, and keep the failure's text in last_error().
class Database {
  public:
    // Opens db_name (creating the file when absent) and creates the table when missing. A file
    // that is not an SQLite database is left untouched; is_open() is then false and
    // last_error() says why.
    explicit Database(std::string db_name = "inventory.db",
                      std::string server_url = default_server_url(),
                      OrgClient client = OrgClient());
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& db_name() const { return db_name_; }
    const std::string& server_url() const { return server_url_; }
    bool is_open() const { return conn_ != nullptr; }
    const std::string& last_error() const { return last_error_; }

    bool create_table();

    ItemList get_items(const OrganizationId& organization_id = std::nullopt);
    // Empty keyword: every item, as get_items. Otherwise the items matching name_matches or
    // keyword_id (item.h).
    ItemList search_items(const std::string& keyword,
                          const OrganizationId& organization_id = std::nullopt);
    bool add_item(const std::string& name, std::int64_t quantity, double price,
                  const OrganizationId& organization_id = std::nullopt);
    bool update_item(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                     double price, const OrganizationId& organization_id = std::nullopt);
    bool delete_item(std::int64_t item_id, const OrganizationId& organization_id = std::nullopt);

    // Posts the change records to the server in one sync request.
    bool sync_items(const std::string& organization_id, const std::vector<Json>& items);

    bool backup_data(const std::string& backup_filename,
                     const OrganizationId& organization_id = std::nullopt);
    bool restore_data(const std::string& backup_filename, bool overwrite = false);
    // The copy of the previous file that the last restore kept (overwrite false), beside
    // db_name; empty when it kept none.
    const std::string& kept_copy() const { return kept_copy_; }

    void close();

  private:
    // Local table (database.cpp).
    bool open_connection();
    // True when open; otherwise last_error_ says why not.
    bool connected();
    ItemList query_local_items(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
    bool change_local_items(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
    ItemList get_local_items();
    ItemList search_local_items(const std::string& keyword);
    bool add_local_item(const std::string& name, std::int64_t quantity, double price);
    bool update_local_item(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                           double price);
    bool delete_local_item(std::int64_t item_id);

    // Backup and restore (database.cpp).
    // The file a backup writes: its folder in canonical form, its name as typed.
    std::string backup_target(const std::string& backup_filename) const;
    std::string kept_copy_path() const;
    // Copies the database through the store's connection (every committed row, in one
    // snapshot) to the file, replacing it.
    void copy_database_file(const std::string& to);

    // Organisation server (database_server.cpp).
    ItemList get_server_items(const std::string& organization_id, const std::string& keyword);
    bool add_server_item(const std::string& name, std::int64_t quantity, double price,
                         const std::string& organization_id);
    bool update_server_item(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                            double price, const std::string& organization_id);
    bool delete_server_item(std::int64_t item_id, const std::string& organization_id);

    std::string db_name_;
    std::string server_url_;
    SqliteConnection conn_;
    OrgClient client_;
    std::string last_error_;
    // Why the last attempt to open the file failed; empty while a connection is open.
    std::string open_error_;
    std::string kept_copy_;
};
