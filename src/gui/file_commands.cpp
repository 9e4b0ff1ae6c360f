#include "inventory_app.h"

// Placeholders until the file menu lands.
void InventoryApp::backup_data() {}
void InventoryApp::restore_data() {}
void InventoryApp::export_to_csv() {}
