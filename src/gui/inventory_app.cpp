#include "inventory_app.h"

#include <QCloseEvent>

#include "loading_window.h"

// Placeholder until the main window lands.
InventoryApp::InventoryApp(ServerSettings server, QWidget* parent)
    : QMainWindow(parent), server_(std::move(server)) {}
InventoryApp::~InventoryApp() = default;
void InventoryApp::update_clock() {}
void InventoryApp::load_items() {}
void InventoryApp::closeEvent(QCloseEvent* event) { event->accept(); }
