#include <cmath>
#include <cstdint>
#include <limits>

#include "core/org/client_certificate.h"
#include "core/org/server_answer.h"
#include "core/org/server_items.h"
#include "core/platform/console.h"
#include "core/store/database.h"

namespace {

const char* const kReadFailed = "商品データの取得に失敗しました";
const char* const kSyncFailed = "商品データの同期に失敗しました";
const std::string kConnectionError = "サーバー接続エラー: ";

void report_certificate_problem(const HttpResult& result) {
    if (!result.certificate_problem.empty()) console_line(result.certificate_problem);
}

// The line after a refused answer's own when the server refused this machine the organisation.
void report_refused_organization(const HttpAnswer& answer, const std::string& organization_id) {
    if (answer.status == 403) console_line(organization_refused_line(organization_id));
}

}  // namespace

ItemList Database::get_server_items(const std::string& organization_id,
                                    const std::string& keyword) {
    const HttpResult result = client_.get(
        server_url_ + "get_items?organization_id=" + OrgClient::query_value(organization_id));
    if (!result.answer) {
        last_error_ = kConnectionError + result.error;
        console_line(last_error_);
        report_certificate_problem(result);
        return {};
    }
    if (result.answer->status != 200) {
        last_error_ = kReadFailed;
        console_line(last_error_);
        report_refused_organization(*result.answer, organization_id);
        return {};
    }
    // Read straight into the list, without a parsed document in between.
    std::string parse_error;
    ItemList kept;
    switch (read_server_items(result.answer->body, organization_id, keyword, kept, parse_error)) {
        case ServerItemsRead::items:
            return kept;
        case ServerItemsRead::not_json:
            last_error_ = kConnectionError + parse_error;
            break;
        case ServerItemsRead::not_an_answer:
            last_error_ = kReadFailed;
            break;
    }
    console_line(last_error_);
    return {};
}

bool Database::add_server_item(const std::string& name, std::int64_t quantity, double price,
                               const std::string& organization_id) {
    Json record = Json::object();
    record["name"] = name;
    record["quantity"] = quantity;
    record["price"] = price;
    record["organization_id"] = organization_id;
    return sync_items(organization_id, {record});
}

bool Database::update_server_item(std::int64_t item_id, const std::string& name,
                                  std::int64_t quantity, double price,
                                  const std::string& organization_id) {
    Json record = Json::object();
    record["id"] = item_id;
    record["name"] = name;
    record["quantity"] = quantity;
    record["price"] = price;
    return sync_items(organization_id, {record});
}

bool Database::delete_server_item(std::int64_t item_id, const std::string& organization_id) {
    Json record = Json::object();
    record["id"] = item_id;
    return sync_items(organization_id, {record});
}

bool Database::sync_items(const std::string& organization_id, const std::vector<Json>& items) {
    Json request = Json::object();
    request["organization_id"] = organization_id;
    request["items"] = Json::array();
    for (const Json& item : items) request["items"].push_back(item);

    // A price that is not a finite number has no JSON form; refuse before anything is sent.
    std::string body;
    try {
        body = json_text(request, JsonLayout::Compact);
    } catch (const std::exception&) {
        last_error_ = kSyncFailed;
        console_line(last_error_);
        return false;
    }

    const HttpResult result = client_.post_json(server_url_ + "sync_items", body);
    if (!result.answer) {
        last_error_ = kConnectionError + result.error;
        console_line(last_error_);
        report_certificate_problem(result);
        return false;
    }
    if (result.answer->status == 200) {
        std::string parse_error;
        const auto answer = parse_answer(result.answer->body, parse_error);
        if (!answer) {
            last_error_ = kConnectionError + parse_error;
            console_line(last_error_);
            return false;
        }
        if (reports_success(*answer)) return true;
    }
    last_error_ = kSyncFailed;
    console_line(last_error_);
    report_refused_organization(*result.answer, organization_id);
    return false;
}
