#include <cmath>
#include <cstdint>
#include <limits>

#include "client_certificate.h"
#include "console.h"
#include "database.h"
#include "server_answer.h"

namespace {

const char* const kReadFailed = "商品データの取得に失敗しました";
const char* const kSyncFailed = "商品データの同期に失敗しました";
const std::string kConnectionError = "サーバー接続エラー: ";

// One member value as the table shows it: numbers stay numbers, everything else becomes text.
ItemValue item_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto number = value.get<std::uint64_t>();
            if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return static_cast<std::int64_t>(number);
            return std::to_string(number);
        }
        case Json::value_t::number_float:
            return value.get<double>();
        case Json::value_t::string:
            return value.get<std::string>();
        case Json::value_t::boolean:
            return std::string(value.get<bool>() ? "true" : "false");
        case Json::value_t::null:
            return std::string("null");
        default:
            return json_text(value, JsonLayout::Compact);
    }
}

Item to_item(const Json& object) {
    Item item;
    item.reserve(object.size());
    for (const auto& member : object.items()) item.push_back(item_value(member.value()));
    return item;
}

bool belongs_to(const Json& item, const std::string& organization_id) {
    if (!item.is_object()) return false;
    const auto found = item.find("organization_id");
    return found != item.end() && found->is_string() &&
           found->get_ref<const std::string&>() == organization_id;
}

bool matches_keyword(const Json& item, const std::string& keyword) {
    if (keyword.empty()) return true;
    const auto name = item.find("name");
    if (name != item.end() && name->is_string() &&
        name_matches(name->get_ref<const std::string&>(), keyword))
        return true;
    const auto wanted = keyword_id(keyword);
    const auto id = item.find("id");
    if (!wanted || id == item.end()) return false;
    if (id->is_number_unsigned())
        return *wanted >= 0 && id->get<std::uint64_t>() == static_cast<std::uint64_t>(*wanted);
    return id->is_number_integer() && id->get<std::int64_t>() == *wanted;
}

// The line after a failed call's own when the client certificate is the cause.
void report_certificate_problem(const HttpResult& result) {
    if (!result.certificate_problem.empty()) console_line(result.certificate_problem);
}

// The line after a refused answer's own when the server refused this machine the organisation.
void report_refused_organization(const HttpAnswer& answer, const std::string& organization_id) {
    if (answer.status == 403) console_line(organization_refused_line(organization_id));
}

}  // namespace

std::vector<Item> Database::get_server_items(const std::string& organization_id,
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
    std::string parse_error;
    const auto answer = parse_answer(result.answer->body, parse_error);
    if (!answer) {
        last_error_ = kConnectionError + parse_error;
        console_line(last_error_);
        return {};
    }
    const Json empty = Json::array();
    const Json* items = &empty;
    if (answer->is_object()) {
        const auto found = answer->find("items");
        if (found != answer->end()) items = &*found;
    }
    if (!answer->is_object() || !items->is_array()) {
        last_error_ = kReadFailed;
        console_line(last_error_);
        return {};
    }
    std::vector<Item> kept;
    for (const Json& item : *items) {
        if (belongs_to(item, organization_id) && matches_keyword(item, keyword))
            kept.push_back(to_item(item));
    }
    return kept;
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
