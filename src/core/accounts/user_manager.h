#pragma once

#include <string>

#include "common/json/json_value.h"
#include "core/accounts/local_user_registry.h"
#include "core/accounts/org_user_directory.h"
#include "core/items/item.h"
#include "core/org/org_client.h"

// The user accounts that gate the program: password hashes, registration and login, locally in
// users.json (LocalUserRegistry) or, with an organisation id, in the organisation server's user
// document (OrgUserDirectory); and a per-user action log in user_logs.json (always local).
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

    const std::string& server_url() const { return server_.server_url(); }
    const std::string& users_file() const { return local_.users_file(); }
    const std::string& log_file() const { return local_.log_file(); }

  private:
    LocalUserRegistry local_;
    OrgUserDirectory server_;
};
