#pragma once

#include <mutex>
#include <string>

#include "common/json/json_text.h"
#include "core/items/item.h"
#include "core/org/org_client.h"

// The user accounts that gate the program: password hashes, registration and login, locally in
// users.json or, with an organisation id, in the organisation server's user document; and a
// per-user action log in user_logs.json (always local).
class UserManager {
  public:
    // The built-in server and the system's trusted certificates.
    UserManager();
    // Another server (base URL with or without the trailing "/"), for tests and other builds.
    UserManager(std::string server_url, OrgClient client);

    static std::string hash_password(const std::string& password,
                                     const std::string& salt = "granite_moss");

    bool register_user(const std::string& username, const std::string& password,
                       const OrganizationId& organization_id = std::nullopt);
    bool login_user(const std::string& username, const std::string& password,
                    const OrganizationId& organization_id = std::nullopt);

    // Appends an entry to the user's log. Throws when the log cannot be read or written, or
    // exists but is not valid JSON (it is then left untouched).
    void log_action(const std::string& username, const std::string& action,
                    const std::string& details);
    // The user's entries, oldest first; an empty array when there are none.
    Json get_logs(const std::string& username);

    const std::string& server_url() const { return server_url_; }
    const std::string& users_file() const { return users_file_; }
    const std::string& log_file() const { return log_file_; }

  private:
    // Local file (user_manager.cpp).
    bool register_local_user(const std::string& username, const Json& record);
    bool login_local_user(const std::string& username, const std::string& password);

    // Organisation server (user_manager_server.cpp).
    bool register_server_user(const std::string& username, const Json& record,
                              const std::string& organization_id);
    bool login_server_user(const std::string& username, const std::string& password,
                           const std::string& organization_id);
    std::string users_url() const { return server_url_ + "/users.json"; }

    std::string server_url_;
    std::string users_file_ = "users.json";
    std::string log_file_ = "user_logs.json";
    std::mutex lock_;
    OrgClient client_;
};
