#include "core/accounts/user_manager.h"

#include <utility>

#include "core/accounts/sha256.h"

namespace {

std::string without_trailing_slash(std::string url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string hex_text(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0f]);
    }
    return text;
}

}  // namespace

UserManager::UserManager() : UserManager(default_server_url(), OrgClient()) {}

UserManager::UserManager(std::string server_url, OrgClient client)
    : server_(without_trailing_slash(std::move(server_url)), std::move(client)) {}

std::string UserManager::hash_password(const std::string& password, const std::string& salt) {
    const auto digest = sha256(password + salt);
    return hex_text(digest.data(), digest.size());
}

bool UserManager::register_user(const std::string& username, const std::string& password,
                                const OrganizationId& organization_id) {
    Json record = Json::object();
    record["username"] = username;
    record["password"] = hash_password(password);
    if (is_organization(organization_id)) {
        record["organization_id"] = *organization_id;
        return server_.register_user(username, record, *organization_id);
    }
    record["organization_id"] = nullptr;
    return local_.register_user(username, record);
}

bool UserManager::login_user(const std::string& username, const std::string& password,
                             const OrganizationId& organization_id) {
    if (is_organization(organization_id))
        return server_.login_user(username, hash_password(password), *organization_id);
    return local_.login_user(username, hash_password(password));
}

void UserManager::log_action(const std::string& username, const std::string& action,
                             const std::string& details) {
    local_.log_action(username, action, details);
}

Json UserManager::get_logs(const std::string& username) { return local_.get_logs(username); }
