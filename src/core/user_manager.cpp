#include "user_manager.h"

// Placeholder until the local registry lands.
UserManager::UserManager() : UserManager(default_server_url(), OrgClient()) {}
UserManager::UserManager(std::string server_url, OrgClient client)
    : server_url_(std::move(server_url)), client_(std::move(client)) {}
std::string UserManager::hash_password(const std::string&, const std::string&) { return {}; }
bool UserManager::register_user(const std::string&, const std::string&, const OrganizationId&) {
    return false;
}
bool UserManager::login_user(const std::string&, const std::string&, const OrganizationId&) {
    return false;
}
void UserManager::log_action(const std::string&, const std::string&, const std::string&) {}
Json UserManager::get_logs(const std::string&) { return Json::array(); }
