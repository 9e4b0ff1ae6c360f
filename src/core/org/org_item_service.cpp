#include "core/org/org_item_service.h"

#include <utility>

#include "common/json/json_text.h"
#include "core/org/client_certificate.h"
#include "core/org/server_answer.h"
#include "core/org/server_items.h"
#include "core/platform/console.h"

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

// Prints the line of a failed call and returns it as the failure.
Failure reported(std::string line) {
    console_line(line);
    return Failure{std::move(line)};
}

// A get_items answer read into the list as it arrives.
class ItemsReader : public AnswerReader {
  public:
    ItemsReader(const std::string& organization_id, const std::string& keyword)
        : organization_id_(organization_id), keyword_(keyword) {}

    void read(ArrivingText& body) override {
        outcome = read_server_items(body, organization_id_, keyword_, items, error);
    }

    ServerItemsRead outcome = ServerItemsRead::not_json;
    ItemList items;
    std::string error;

  private:
    const std::string& organization_id_;
    const std::string& keyword_;
};

}  // namespace

OrgItemService::OrgItemService(std::string server_url, OrgClient client)
    : server_url_(std::move(server_url)), client_(std::move(client)) {}

Result<ItemList> OrgItemService::get_items(const std::string& organization_id,
                                           const std::string& keyword) {
    // Read straight into the list while the answer arrives, without a parsed document or the
    // whole body in between.
    ItemsReader reader(organization_id, keyword);
    const HttpResult result = client_.get_read(
        server_url_ + "get_items?organization_id=" + OrgClient::query_value(organization_id),
        AnswerCoding::any, reader);
    if (!result.answer) {
        Failure failure = reported(kConnectionError + result.error);
        report_certificate_problem(result);
        return failure;
    }
    if (result.answer->status != 200) {
        Failure failure = reported(kReadFailed);
        report_refused_organization(*result.answer, organization_id);
        return failure;
    }
    switch (reader.outcome) {
        case ServerItemsRead::items:
            return std::move(reader.items);
        case ServerItemsRead::not_json:
            return reported(kConnectionError + reader.error);
        case ServerItemsRead::not_an_answer:
            break;
    }
    return reported(kReadFailed);
}

Status OrgItemService::add(const std::string& name, std::int64_t quantity, double price,
                           const std::string& organization_id) {
    Json record = Json::object();
    record["name"] = name;
    record["quantity"] = quantity;
    record["price"] = price;
    record["organization_id"] = organization_id;
    return sync_items(organization_id, {record});
}

Status OrgItemService::update(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                              double price, const std::string& organization_id) {
    Json record = Json::object();
    record["id"] = item_id;
    record["name"] = name;
    record["quantity"] = quantity;
    record["price"] = price;
    return sync_items(organization_id, {record});
}

Status OrgItemService::remove(std::int64_t item_id, const std::string& organization_id) {
    Json record = Json::object();
    record["id"] = item_id;
    return sync_items(organization_id, {record});
}

Status OrgItemService::sync_items(const std::string& organization_id,
                                  const std::vector<Json>& items) {
    Json request = Json::object();
    request["organization_id"] = organization_id;
    request["items"] = Json::array();
    for (const Json& item : items) request["items"].push_back(item);

    // A price that is not a finite number has no JSON form; refuse before anything is sent.
    std::string body;
    try {
        body = json_text(request, JsonLayout::Compact);
    } catch (const std::exception&) {
        return reported(kSyncFailed);
    }

    const HttpResult result = client_.post_json(server_url_ + "sync_items", body);
    if (!result.answer) {
        Failure failure = reported(kConnectionError + result.error);
        report_certificate_problem(result);
        return failure;
    }
    if (result.answer->status == 200) {
        std::string parse_error;
        const auto answer = parse_answer(result.answer->body, parse_error);
        if (!answer) return reported(kConnectionError + parse_error);
        if (reports_success(*answer)) return {};
    }
    Failure failure = reported(kSyncFailed);
    report_refused_organization(*result.answer, organization_id);
    return failure;
}
