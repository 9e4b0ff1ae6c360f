#include "console.h"
#include "server_answer.h"
#include "user_manager.h"

namespace {

const char* const kInvalidDocument = "サーバーのユーザーデータが不正です";

// The JSON body of an answer, or nullopt when the request failed in transport, the final
// status is an HTTP error, or the body is not JSON: all of these are connection errors.
std::optional<Json> answer_json(const HttpResult& result) {
    if (!result.answer) return std::nullopt;
    if (result.answer->status >= 400 && result.answer->status <= 599) return std::nullopt;
    std::string parse_error;
    return parse_answer(result.answer->body, parse_error);
}

// The user document must be an object whose every member is a record object.
bool is_user_map(const Json& document) {
    if (!document.is_object()) return false;
    for (const auto& member : document.items())
        if (!member.value().is_object()) return false;
    return true;
}

}  // namespace

bool UserManager::register_server_user(const std::string& username, const Json& record) {
    const auto document = answer_json(client_.get(users_url()));
    if (!document) {
        console_line("サーバー接続エラー");
        return false;
    }
    if (!is_user_map(*document)) {
        console_line(kInvalidDocument);
        return false;
    }
    if (document->contains(username)) {
        console_line("サーバーに同じユーザー名が既に存在します");
        return false;
    }
    Json users = *document;
    users[username] = record;
    std::string body;
    try {
        body = json_text(users, JsonLayout::Compact);
    } catch (const std::exception&) {
        // Only a number the document cannot hold in JSON (an overflowing float) gets here.
        console_line(kInvalidDocument);
        return false;
    }
    const auto answer = answer_json(client_.post_json(users_url(), body));
    if (!answer) {
        console_line("サーバー接続エラー");
        return false;
    }
    if (!answer->is_object()) {
        console_line(kInvalidDocument);
        return false;
    }
    if (!reports_success(*answer)) {
        console_line("サーバーへの登録に失敗しました:お使いの環境からは操作できません。");
        return false;
    }
    console_line("サーバーへのユーザー登録成功");
    return true;
}

bool UserManager::login_server_user(const std::string& username, const std::string& password,
                                    const std::string& organization_id) {
    const auto document = answer_json(client_.get(users_url()));
    if (!document) {
        console_line("サーバー接続エラー: お使いの環境からは操作できません。");
        return false;
    }
    if (!is_user_map(*document)) {
        console_line(kInvalidDocument);
        return false;
    }
    const auto found = document->find(username);
    if (found == document->end()) {
        console_line("ユーザーがサーバーに存在しません");
        return false;
    }
    const Json& user = *found;
    const auto organization = user.find("organization_id");
    if (organization == user.end() || !organization->is_string() ||
        organization->get_ref<const std::string&>() != organization_id) {
        console_line("組織IDが一致しません");
        return false;
    }
    const auto stored = user.find("password");
    if (stored == user.end() || !stored->is_string()) {
        console_line(kInvalidDocument);
        return false;
    }
    if (stored->get_ref<const std::string&>() != hash_password(password)) {
        console_line("サーバーのパスワードが間違っています");
        return false;
    }
    console_line("サーバーログイン成功");
    return true;
}
