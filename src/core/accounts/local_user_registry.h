#pragma once

#include <mutex>
#include <string>

#include "common/json/json_value.h"

// The local half of the account registry: the user map in users.json and the action log in
// user_logs.json, both in the working directory. Registration and login print the console lines
// they name; every change is one locked read-modify-write of a whole file, shared with other
// running copies of the program through a file lock.
class LocalUserRegistry {
  public:
    const std::string& users_file() const { return users_file_; }
    const std::string& log_file() const { return log_file_; }

    // record: the user record to add under the name.
    bool register_user(const std::string& username, const Json& record);
    bool login_user(const std::string& username, const std::string& password_hash);

    // Throws std::runtime_error when the log cannot be read or written, or exists but is not
    // valid JSON (it is then left untouched).
    void log_action(const std::string& username, const std::string& action,
                    const std::string& details);
    Json get_logs(const std::string& username);

  private:
    std::string users_file_ = "users.json";
    std::string log_file_ = "user_logs.json";
    std::mutex lock_;
};
