#include "inventory_app.h"

// Placeholder until the item commands land.
void InventoryApp::show_add_item_dialog() {}
void InventoryApp::show_edit_item_dialog() {}
void InventoryApp::delete_item() {}
void InventoryApp::search_items() {}
