#include "gui/dialogs/user_management_dialog.h"
#include "gui/window/inventory_app.h"

void InventoryApp::manage_users() {
    UserManagementDialog dialog(
        user_manager_.get(), QString::fromStdString(current_user_.value_or(std::string())), this);
    dialog.exec();
}
