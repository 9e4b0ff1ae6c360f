#pragma once

#include <memory>

#include "core/items/item.h"
#include "core/org/org_client.h"
#include "core/store/database.h"

class QWidget;

// The main window's item store and the mode the login chose. In local mode every command that
// reaches the store first replaces it with a new one on inventory.db (the file may have been
// changed, replaced or removed by another program meanwhile); in organisation mode the store
// made at start-up stays.
class CurrentStore {
  public:
    explicit CurrentStore(ServerSettings server);
    ~CurrentStore();
    CurrentStore(const CurrentStore&) = delete;
    CurrentStore& operator=(const CurrentStore&) = delete;

    // Opens the store the window starts with. False when inventory.db cannot be opened; the
    // reason is then the store's last error.
    bool open();

    Database& db() const { return *db_; }
    const ServerSettings& server() const { return server_; }

    const OrganizationId& organization_id() const { return organization_id_; }
    // Set once, by the login.
    void set_organization_id(OrganizationId organization_id);
    bool is_organization_mode() const { return is_organization(organization_id_); }

    // In local mode a new store on inventory.db replaces the current one. False (after the error
    // box over `window`) when the new store cannot be opened; the command then stops and the
    // current store stays.
    bool renew(QWidget* window);

    // The error box for a store that could not be opened.
    static void show_open_error(QWidget* window, const Database& store);

    void close();

  private:
    std::unique_ptr<Database> open_store() const;

    ServerSettings server_;
    std::unique_ptr<Database> db_;
    OrganizationId organization_id_;
};
