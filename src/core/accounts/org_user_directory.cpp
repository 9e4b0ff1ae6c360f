#include "core/accounts/org_user_directory.h"

#include <algorithm>
#include <utility>

#include "core/accounts/user_document.h"
#include "core/org/client_certificate.h"
#include "core/org/server_answer.h"
#include "core/platform/console.h"

namespace {

const char* const kInvalidDocument = "サーバーのユーザーデータが不正です";
const char* const kUserDataTooLarge = "サーバーのユーザーデータが大きすぎます（上限 16 MiB）";

bool is_http_failure(const HttpAnswer& answer) {
    return answer.status >= 400 && answer.status <= 599;
}

// The JSON body of an answer, or nullopt when the request failed in transport, the final
// status is an HTTP error, or the body is not JSON: all of these are connection errors.
std::optional<Json> answer_json(const HttpResult& result) {
    if (!result.answer || is_http_failure(*result.answer)) return std::nullopt;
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

// Whether the document read is a user map, after its line when it is not: a body that is not
// JSON is a connection error.
bool report_read(UserDocumentRead read, const char* connection_line) {
    switch (read) {
        case UserDocumentRead::user_map:
            return true;
        case UserDocumentRead::not_json:
            console_line(connection_line);
            return false;
        case UserDocumentRead::not_a_user_map:
            break;
    }
    console_line(kInvalidDocument);
    return false;
}

}  // namespace

OrgUserDirectory::OrgUserDirectory(std::string server_url, OrgClient client)
    : server_url_(std::move(server_url)), client_(std::move(client)) {}

std::optional<std::string> OrgUserDirectory::fetch_document(
    const char* connection_line, const std::string& organization_id) const {
    HttpResult fetched = client_.get(users_url());
    if (!fetched.answer || is_http_failure(*fetched.answer)) {
        console_line(connection_line);
        report_cause(fetched, organization_id);
        return std::nullopt;
    }
    return std::move(fetched.answer->body);
}

bool OrgUserDirectory::register_user(const std::string& username, const Json& record,
                                     const std::string& organization_id) {
    const char* const connection_line = "サーバー接続エラー";
    CompactUserMap users;
    {
        // The answer goes once its compact copy is made, before the post is built.
        const std::optional<std::string> body = fetch_document(connection_line, organization_id);
        if (!body || !report_read(users.read(*body, username), connection_line)) return false;
    }
    if (users.contains_username()) {
        console_line("サーバーに同じユーザー名が既に存在します");
        return false;
    }
    std::string body;
    try {
        body = users.take_with(username, record);
    } catch (const std::exception&) {
        // Only a number the document cannot hold in JSON (an overflowing float) gets here.
        console_line(kInvalidDocument);
        return false;
    }
    const HttpResult posted = client_.post_json(users_url(), body);
    const auto answer = answer_json(posted);
    if (!answer) {
        console_line(connection_line);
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
    const char* const connection_line = "サーバー接続エラー: お使いの環境からは操作できません。";
    std::optional<Json> found;
    {
        const std::optional<std::string> body = fetch_document(connection_line, organization_id);
        if (!body || !report_read(find_user_record(*body, username, found), connection_line))
            return false;
    }
    if (!found) {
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
