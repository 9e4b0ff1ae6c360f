#include "inventory_app.h"

// Placeholder until the About box lands.
void InventoryApp::show_about() {}
