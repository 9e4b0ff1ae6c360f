#include "core/accounts/local_user_registry.h"

#include <ctime>
#include <optional>
#include <stdexcept>

#include "common/json/json_document.h"
#include "common/json/json_text.h"
#include "common/result.h"
#include "core/platform/console.h"
#include "core/platform/files.h"

namespace {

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
    std::optional<std::string> bytes = value_or_throw(read_file(path));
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

bool LocalUserRegistry::register_user(const std::string& username, const Json& record) {
    console_line("組織IDが入力されていないため、ローカルでの登録を実施します。");
    try {
        std::lock_guard<std::mutex> hold(lock_);
        // Other running copies of the program change the same file.
        const FileLock shared = value_or_throw(FileLock::acquire(users_file_));
        Json users = user_map_for_update(users_file_);
        if (users.contains(username)) {
            console_line("ローカルに同じユーザー名が既に存在します。");
            return false;
        }
        users[username] = record;
        throw_if_failed(replace_file_atomically(users_file_, json_text(users, JsonLayout::Indented),
                                                NewFileMode::OwnerOnly));
    } catch (const std::exception& e) {
        console_line(std::string("ローカル登録中にエラーが発生しました: ") + e.what());
        return false;
    }
    console_line("ローカルでのユーザー登録成功");
    return true;
}

bool LocalUserRegistry::login_user(const std::string& username, const std::string& password_hash) {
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
        if (stored->is_string() && stored->get<std::string>() == password_hash) {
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

void LocalUserRegistry::log_action(const std::string& username, const std::string& action,
                                   const std::string& details) {
    std::lock_guard<std::mutex> hold(lock_);
    const FileLock shared = value_or_throw(FileLock::acquire(log_file_));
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
    throw_if_failed(replace_file_atomically(log_file_, json_text(logs, JsonLayout::Indented),
                                            NewFileMode::OwnerOnly));
}

Json LocalUserRegistry::get_logs(const std::string& username) {
    std::lock_guard<std::mutex> hold(lock_);
    LocalDocument document = read_local_document(log_file_);
    if (!document.value || !document.value->is_object()) return Json::array();
    auto found = document.value->find(username);
    if (found == document.value->end() || !found->is_array()) return Json::array();
    return *found;
}
