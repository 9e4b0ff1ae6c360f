#include "user_manager.h"

// Placeholder until the organisation half lands.
bool UserManager::register_server_user(const std::string&, const Json&) { return false; }
bool UserManager::login_server_user(const std::string&, const std::string&, const std::string&) {
    return false;
}
