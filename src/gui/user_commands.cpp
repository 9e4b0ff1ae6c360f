#include "inventory_app.h"

// Placeholder until user management lands.
void InventoryApp::manage_users() {}
