#pragma once

#include <optional>
#include <string>

#include "common/json/json_value.h"
#include "core/org/org_client.h"

// The server half of the account registry: the organisation server's user document, read and
// posted whole (user_document.h keeps of it only what each operation needs). Registration and
// login print the console lines they name.
class OrgUserDirectory {
  public:
    // server_url: the base URL without the trailing "/".
    OrgUserDirectory(std::string server_url, OrgClient client);

    const std::string& server_url() const { return server_url_; }

    bool register_user(const std::string& username, const Json& record,
                       const std::string& organization_id);
    bool login_user(const std::string& username, const std::string& password_hash,
                    const std::string& organization_id);

  private:
    std::string users_url() const { return server_url_ + "/users.json"; }
    // The body of the user document's answer, or nullopt after connection_line and the lines
    // that name the cause when it could not be fetched.
    std::optional<std::string> fetch_document(const char* connection_line,
                                              const std::string& organization_id) const;

    std::string server_url_;
    OrgClient client_;
};
