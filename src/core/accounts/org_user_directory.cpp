#include "core/accounts/org_user_directory.h"

#include <algorithm>
#include <utility>

#include "common/json/json_text.h"
#include "core/org/client_certificate.h"
#include "core/org/server_answer.h"
#include "core/platform/console.h"

namespace {

const char* const kInvalidDocument = "サーバーのユーザーデータが不正です";
const char* const kUserDataTooLarge = "サーバーのユーザーデータが大きすぎます（上限 16 MiB）";

// The JSON body of an answer, or nullopt when the request failed in transport, the final
// status is an HTTP error, or the body is not JSON: all of these are connection errors.
std::optional<Json> answer_json(const HttpResult& result) {
    if (!result.answer) return std::nullopt;
    if (result.answer->status >= 400 && result.answer->status <= 599) return std::nullopt;
    std::string parse_error;
    return parse_answer(result.answer->body, parse_error);
}

// The lines that follow a failed call's own line when its cause is known: an answer too large
// to keep, the client certificate, or a server that refuses this machine the organisation.
void report_cause(const HttpResult& result, const std::string& organization_id) {
    if (result.too_large) console_line(result.error);
    if (!result.certificate_problem.empty()) console_line(result.certificate_problem);
    if (result.answer && result.answer->status == 403)
        console_line(organization_refused_line(organization_id));
}

// The user document must be an object whose every member is a record object.
bool is_user_map(const Json& document) {
    if (!document.is_object()) return false;
    for (const auto& member : document.items())
        if (!member.value().is_object()) return false;
    return true;
}

}  // namespace

OrgUserDirectory::OrgUserDirectory(std::string server_url, OrgClient client)
    : server_url_(std::move(server_url)), client_(std::move(client)) {}

std::optional<Json> OrgUserDirectory::fetch_user_map(const char* connection_line,
                                                     const std::string& organization_id) const {
    const HttpResult fetched = client_.get(users_url());
    std::optional<Json> document = answer_json(fetched);
    if (!document) {
        console_line(connection_line);
        report_cause(fetched, organization_id);
        return std::nullopt;
    }
    if (!is_user_map(*document)) {
        console_line(kInvalidDocument);
        return std::nullopt;
    }
    return document;
}

bool OrgUserDirectory::register_user(const std::string& username, const Json& record,
                                     const std::string& organization_id) {
    const std::optional<Json> document = fetch_user_map("サーバー接続エラー", organization_id);
    if (!document) return false;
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
    const HttpResult posted = client_.post_json(users_url(), body);
    const auto answer = answer_json(posted);
    if (!answer) {
        console_line("サーバー接続エラー");
        if (posted.answer && posted.answer->status == 413) console_line(kUserDataTooLarge);
        report_cause(posted, organization_id);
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

bool OrgUserDirectory::login_user(const std::string& username, const std::string& password_hash,
                                  const std::string& organization_id) {
    // A server that checks certificates shows this machine only its certificate's
    // organisations: say so before the user meets "not on the server".
    if (const auto organizations = client_.certificate_organizations()) {
        if (std::find(organizations->begin(), organizations->end(), organization_id) ==
            organizations->end())
            console_line(organization_not_in_certificate_line(organization_id, *organizations));
    }
    const std::optional<Json> document =
        fetch_user_map("サーバー接続エラー: お使いの環境からは操作できません。", organization_id);
    if (!document) return false;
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
    if (stored == user.end()) {
        console_line(kInvalidDocument);
        return false;
    }
    // A stored value that is not a hash matches no password.
    if (!stored->is_string() || stored->get_ref<const std::string&>() != password_hash) {
        console_line("サーバーのパスワードが間違っています");
        return false;
    }
    console_line("サーバーログイン成功");
    return true;
}
