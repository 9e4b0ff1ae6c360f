#include "core/accounts/user_manager.h"

// SHA-256 through its own functions, which OpenSSL 3 keeps but marks as deprecated: the digest
// interface would first load OpenSSL's configuration and fetch the algorithm from its provider,
// about 1 ms at the login before the main window can show.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <ctime>
#include <mutex>
#include <stdexcept>

#include "core/platform/console.h"
#include "core/platform/files.h"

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

std::string local_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

// What a local JSON file holds: nothing yet, a document, or bytes we must not write over.
struct LocalDocument {
    bool exists = false;
    std::optional<Json> value;
};

LocalDocument read_local_document(const std::string& path) {
    std::optional<std::string> bytes = read_file(path);
    if (!bytes) return {};
    return {true, parse_json(*bytes)};
}

// The user map of users.json for a change: a missing file is an empty map; anything that is not
// a JSON object is refused so that the write that follows cannot destroy it.
Json user_map_for_update(const std::string& path) {
    LocalDocument document = read_local_document(path);
    if (!document.exists) return Json::object();
    if (!document.value) throw std::runtime_error(path + " は有効なJSONではありません");
    if (!document.value->is_object())
        throw std::runtime_error(path + " の内容がユーザーの一覧ではありません");
    return *document.value;
}

}  // namespace

UserManager::UserManager() : UserManager(default_server_url(), OrgClient()) {}

UserManager::UserManager(std::string server_url, OrgClient client)
    : server_url_(without_trailing_slash(std::move(server_url))), client_(std::move(client)) {}

std::string UserManager::hash_password(const std::string& password, const std::string& salt) {
    const std::string text = password + salt;
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX context;
    if (SHA256_Init(&context) != 1 || SHA256_Update(&context, text.data(), text.size()) != 1 ||
        SHA256_Final(digest, &context) != 1)
        throw std::runtime_error("SHA-256 could not be computed");
    return hex_text(digest, SHA256_DIGEST_LENGTH);
}

bool UserManager::register_user(const std::string& username, const std::string& password,
                                const OrganizationId& organization_id) {
    Json record = Json::object();
    record["username"] = username;
    record["password"] = hash_password(password);
    if (is_organization(organization_id)) {
        record["organization_id"] = *organization_id;
        return register_server_user(username, record, *organization_id);
    }
    record["organization_id"] = nullptr;
    return register_local_user(username, record);
}

bool UserManager::login_user(const std::string& username, const std::string& password,
                             const OrganizationId& organization_id) {
    if (is_organization(organization_id))
        return login_server_user(username, password, *organization_id);
    return login_local_user(username, password);
}

bool UserManager::register_local_user(const std::string& username, const Json& record) {
    console_line("組織IDが入力されていないため、ローカルでの登録を実施します。");
    try {
        std::lock_guard<std::mutex> hold(lock_);
        // Other running copies of the program change the same file.
        FileLock shared(users_file_);
        Json users = user_map_for_update(users_file_);
        if (users.contains(username)) {
            console_line("ローカルに同じユーザー名が既に存在します。");
            return false;
        }
        users[username] = record;
        replace_file_atomically(users_file_, json_text(users, JsonLayout::Indented),
                                NewFileMode::OwnerOnly);
    } catch (const std::exception& e) {
        console_line(std::string("ローカル登録中にエラーが発生しました: ") + e.what());
        return false;
    }
    console_line("ローカルでのユーザー登録成功");
    return true;
}

bool UserManager::login_local_user(const std::string& username, const std::string& password) {
    console_line("組織IDが入力されていないため、ローカルでのログインを実施します。");
    try {
        std::lock_guard<std::mutex> hold(lock_);
        LocalDocument document = read_local_document(users_file_);
        if (!document.value || !document.value->is_object()) {
            console_line("ローカルのユーザーデータが存在しません");
            return false;
        }
        const Json& users = *document.value;
        auto found = users.find(username);
        if (found == users.end()) {
            console_line("ユーザーがローカルに存在しません");
            return false;
        }
        const Json* stored =
            found->is_object() && found->contains("password") ? &found->at("password") : nullptr;
        if (!stored) throw std::runtime_error("ユーザー " + username + " のパスワードがありません");
        // A stored value that is not a hash matches no password.
        if (stored->is_string() && stored->get<std::string>() == hash_password(password)) {
            console_line("ローカルログイン成功");
            return true;
        }
        console_line("ローカルのパスワードが間違っています");
        return false;
    } catch (const std::exception& e) {
        console_line(std::string("ローカルログイン中にエラーが発生しました: ") + e.what());
        return false;
    }
}

void UserManager::log_action(const std::string& username, const std::string& action,
                             const std::string& details) {
    std::lock_guard<std::mutex> hold(lock_);
    FileLock shared(log_file_);
    LocalDocument document = read_local_document(log_file_);
    Json logs = Json::object();
    if (document.exists) {
        if (!document.value || !document.value->is_object())
            throw std::runtime_error(log_file_ + " は有効な操作ログではありません");
        logs = *document.value;
    }
    Json& entries = logs[username];
    if (entries.is_null()) entries = Json::array();
    if (!entries.is_array())
        throw std::runtime_error(log_file_ + " のユーザー " + username +
                                 " の記録が配列ではありません");
    Json entry = Json::object();
    entry["timestamp"] = local_timestamp();
    entry["action"] = action;
    entry["details"] = details;
    entries.push_back(entry);
    replace_file_atomically(log_file_, json_text(logs, JsonLayout::Indented),
                            NewFileMode::OwnerOnly);
}

Json UserManager::get_logs(const std::string& username) {
    std::lock_guard<std::mutex> hold(lock_);
    LocalDocument document = read_local_document(log_file_);
    if (!document.value || !document.value->is_object()) return Json::array();
    auto found = document.value->find(username);
    if (found == document.value->end() || !found->is_array()) return Json::array();
    return *found;
}
