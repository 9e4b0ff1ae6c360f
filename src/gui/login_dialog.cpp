#include "login_dialog.h"

// Placeholder until the login dialog lands.
LoginDialog::LoginDialog(UserManager* user_manager, QWidget* parent)
    : QDialog(parent), user_manager_(user_manager) {}
LoginInfo LoginDialog::get_login_info() const { return {}; }
void LoginDialog::register_user() {}
