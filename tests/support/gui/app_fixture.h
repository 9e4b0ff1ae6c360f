#pragma once

#include <QStringList>
#include <memory>
#include <string>

#include "core/items/item.h"
#include "core/org/org_client.h"
#include "gui/window/inventory_app.h"

// Who the started window logs in as.
struct TestLogin {
    std::string username = "tester";
    std::string password = "secret";
    // Non-empty: the account is registered on the server and the window runs in organisation mode.
    OrganizationId organization_id;
    // False when the test has prepared the account itself.
    bool register_first = true;
};

// Starts the main window in the current working directory: registers the user (locally, or on
// the server for an organisation id), answers the login dialog with the same name, password and
// organisation id, and constructs the window. The test fails when the window is not ready.
std::unique_ptr<InventoryApp> start_app(const TestLogin& login = TestLogin(),
                                        const ServerSettings& server = ServerSettings());

// What the window's item table shows: one text a row, its cells joined by "|".
QStringList table_rows(InventoryApp& app);
