#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/json/json_value.h"
#include "core/items/item.h"
#include "core/items/item_list.h"
#include "core/local/local_item_table.h"
#include "core/org/org_client.h"
#include "core/org/org_item_service.h"

// The one object through which items are read and changed. Every item operation takes the
// login's organisation id: a non-empty id works on the organisation server (OrgItemService),
// none or "" on the local SQLite file (LocalItemTable). Backup and restore always act on the
// local file.
//
// Failures never escape as exceptions: operations return false or an empty list, after the
// console line the half that failed prints, and keep the failure's text in last_error().
class Database {
  public:
    // Opens db_name (creating the file when absent) and creates the table when missing. A file
    // that is not an SQLite database is left untouched; is_open() is then false and
    // last_error() says why.
    explicit Database(std::string db_name = "inventory.db",
                      std::string server_url = default_server_url(),
                      OrgClient client = OrgClient());
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& db_name() const { return local_.db_name(); }
    const std::string& server_url() const { return server_.server_url(); }
    bool is_open() const { return local_.is_open(); }
    const std::string& last_error() const { return last_error_; }

    bool create_table();

    ItemList get_items(const OrganizationId& organization_id = std::nullopt);
    // Empty keyword: every item, as get_items. Otherwise the items whose name matches it
    // (NameSearch, name_search.h) or whose id is keyword_id (item.h).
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
    // True when done; otherwise the failure's text goes to last_error().
    bool done(const Status& status);
    // The items, or an empty list when the read failed.
    ItemList items_of(Result<ItemList> read);

    LocalItemTable local_;
    OrgItemService server_;
    std::string last_error_;
    std::string kept_copy_;
};
