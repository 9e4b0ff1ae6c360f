#include "service/router.h"

#include <chrono>
#include <cmath>

#include "access/access_rules.h"
#include "common/json/json_document.h"
#include "common/json/json_text.h"
#include "common/number_text.h"
#include "log/request_log.h"
#include "metrics/server_figures.h"
#include "service/content_coding.h"
#include "service/query_string.h"
#include "service/request_reading.h"

namespace {

JsonResponse not_allowed(const char* allow) {
    JsonResponse response = error_response(405, "method not allowed");
    response.allow = allow;
    return response;
}

// The same answer whether or not the organisation has anything stored, so a refusal tells
// nothing about it.
JsonResponse not_your_organisation() {
    return error_response(403, "the client certificate does not act for this organisation");
}

// A store that cannot be reached or stays busy is a 503, so clients and balancers know to try
// again later; the cause goes to the request log, and the details (hosts, users) stay out of
// the answer.
JsonResponse store_failure(const StoreError& error) {
    if (error.kind == StoreError::Kind::Failed)
        return error_response(500, "the data store failed: " + error.message);
    JsonResponse response = error_response(503, "the data store is unavailable; try again later");
    response.cause = unavailability_text(
        error.kind == StoreError::Kind::Conflict ? Unavailability::Conflict : error.cause);
    return response;
}

// A body that is not one JSON value keeps its short answer; the rules on top of the syntax
// (a name given twice, the limits) say which one refused it.
JsonResponse unreadable_body(const JsonError& error) {
    if (error.kind == JsonErrorKind::Syntax || error.kind == JsonErrorKind::TrailingBytes)
        return error_response(400, "the body is not valid JSON");
    return error_response(400, "the body is refused: " + error.text);
}

// A refusal as a log note: words stay readable, and what the client sent cannot forge a line.
std::string note_text(const std::string& text) {
    std::string words;
    for (std::size_t start = 0;;) {
        const std::size_t space = text.find(' ', start);
        words += log_safe(text.substr(start, space - start));
        if (space == std::string::npos) return words;
        words += ' ';
        start = space + 1;
    }
}

std::string string_text(const std::string& text) {
    return json_text(Json(text), JsonLayout::Compact);
}

// {"items": [...]} written item by item: the same bytes as json_text of the whole document,
// without building thousands of objects first.
std::optional<std::string> items_text(const std::vector<StoredItem>& items, std::string& error) {
    std::string text = "{\"items\": [";
    text.reserve(items.size() * 128);
    std::string organization;
    for (const StoredItem& item : items) {
        if (!std::isfinite(item.price)) {
            error = "item " + std::to_string(item.id) + " has a price that is not a number";
            return std::nullopt;
        }
        if (organization.empty()) organization = string_text(item.organization_id);
        if (text.back() != '[') text += ", ";
        text += "{\"id\": ";
        text += std::to_string(item.id);
        text += ", \"name\": ";
        text += string_text(item.name);
        text += ", \"quantity\": ";
        text += std::to_string(item.quantity);
        text += ", \"price\": ";
        text += number_text(item.price);
        text += ", \"organization_id\": ";
        text += organization;
        text += "}";
    }
    text += "]}";
    return text;
}

std::string user_text(const UserRecord& user) {
    Json record = Json::object();
    record["username"] = user.username;
    record["password"] = user.password;
    record["organization_id"] = user.organization_id ? Json(*user.organization_id) : Json();
    return json_text(record, JsonLayout::Compact);
}

}  // namespace

Router::Router(std::string base_path, ItemStore& items, UserStore& users, AnswerSettings answers,
               Note note)
    : base_path_(std::move(base_path)),
      items_(items),
      users_(users),
      compression_(answers.compression),
      note_(std::move(note)),
      answers_(answers.cache_bytes, answers.budget_bytes),
      kept_bytes_(server_metrics().gauge(
          "inventory_answer_cache_bytes",
          "What the kept get_items answers are charged, every form, keys and bookkeeping counted.",
          [this] { return std::optional<double>(answers_.kept_bytes()); })),
      kept_entries_(
          server_metrics().gauge("inventory_answer_cache_entries",
                                 "Organisations whose get_items answer is kept or being written.",
                                 [this] { return std::optional<double>(answers_.entries()); })),
      budget_in_use_(server_metrics().gauge(
          "inventory_answer_budget_bytes",
          "What the get_items answers being written take of the answer budget, each once.",
          [this] { return std::optional<double>(answers_.budget().in_use()); })) {}

// Refusals of well-formed requests are answered 200 with success false: the client then
// reports a refused change or registration rather than a broken connection. A quota is a
// limit of this server, not of the request: 403, and the operator hears of it.
JsonResponse Router::outcome_response(const StoreOutcome& outcome, const char* endpoint) const {
    switch (outcome.status) {
        case StoreOutcome::Status::Done:
            return success_response();
        case StoreOutcome::Status::Refused:
            return error_response(200, outcome.error);
        case StoreOutcome::Status::OverQuota:
            if (note_)
                note_(std::string(endpoint) + " refused over a quota: " + note_text(outcome.error));
            return error_response(403, outcome.error);
        case StoreOutcome::Status::Unavailable:
            return store_failure(StoreError::unavailable(outcome.error, outcome.cause));
        case StoreOutcome::Status::Failed:
            break;
    }
    return store_failure(StoreError::failed(outcome.error));
}

void Router::handle(ServiceRequest request, Reply reply) const {
    const std::string path = target_path(request.target);
    const std::string query =
        path.size() < request.target.size() ? request.target.substr(path.size() + 1) : "";
    if (path.compare(0, base_path_.size(), base_path_) != 0)
        return reply(error_response(404, "not found"));
    const std::string name = path.substr(base_path_.size());
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    const ClientIdentity* identity = request.identity.get();
    if (name == "get_items")
        return get ? get_items(request, query, reply) : reply(not_allowed("GET"));
    if (name == "sync_items")
        return reply(post ? sync_items(request.body, identity) : not_allowed("POST"));
    if (name == "users.json") {
        if (get) return reply(get_users(identity));
        if (post) return reply(post_users(request.body, identity));
        return reply(not_allowed("GET, POST"));
    }
    reply(error_response(404, "not found"));
}

void Router::get_items(const ServiceRequest& request, const std::string& query,
                       const Reply& reply) const {
    const std::optional<std::string> organization = query_parameter(query, "organization_id");
    if (!organization || organization->empty())
        return reply(
            error_response(400, "one non-empty organization_id query parameter is required"));
    if (!storable_text(*organization))
        return reply(error_response(400, "organization_id must not hold U+0000"));
    if (!may_act_for(request.identity.get(), organization)) return reply(not_your_organisation());
    // Only a request that says what it accepts is answered by what it said, so a request
    // without Accept-Encoding gets the very bytes it always got.
    const bool varies = compression_ && request.accept_encoding.has_value();
    const ContentCoding coding =
        varies ? preferred_coding(*request.accept_encoding) : ContentCoding::Identity;
    // The version is read on every request, so an answer kept here is never served without the
    // store saying it is still current: a store that cannot be reached answers 503.
    auto serve = [this, organization = *organization, coding, varies, resume = request.resume,
                  reply](const StoreResult<std::int64_t>& version) {
        if (!version) return reply(store_failure(version.error()));
        answers_.fetch(
            organization, *version, coding, [&] { return build_items(organization); }, resume,
            [this, varies, reply](const AnswerOutcome& outcome) {
                reply(items_answer(outcome, varies));
            });
    };
    if (!items_.shares_version_reads() || !request.executor)
        return serve(items_.version_of(*organization));
    items_.read_version(*organization, request.executor, serve);
}

StoreResult<BuiltItems> Router::build_items(const std::string& organization_id) const {
    const StoreResult<ItemSnapshot> snapshot = items_.items_of(organization_id);
    if (!snapshot) return snapshot.error();
    BuiltItems built;
    built.version = snapshot->version;
    built.keep = !snapshot->items.empty();
    std::string error;
    std::optional<std::string> text = items_text(snapshot->items, error);
    if (!text) return StoreError::failed(error);
    built.text = std::move(*text);
    return built;
}

JsonResponse Router::items_answer(const AnswerOutcome& outcome, bool varies) const {
    switch (outcome.status) {
        case AnswerOutcome::Status::Ready:
            break;
        case AnswerOutcome::Status::StoreFailed:
            return store_failure(outcome.error);
        case AnswerOutcome::Status::OverBudget: {
            const std::uint64_t limit = answers_.budget().limit();
            note_refusal(
                outcome.size > limit
                    ? "get_items answered 503: its answer of " + std::to_string(outcome.size) +
                          " bytes is larger than the whole answer budget of " +
                          std::to_string(limit) + " bytes (--answer-budget)"
                    : "get_items answered 503: its answer of " + std::to_string(outcome.size) +
                          " bytes does not fit in the answer budget (" +
                          std::to_string(answers_.budget().in_use()) + " of " +
                          std::to_string(limit) + " bytes being written; --answer-budget)");
            return error_response(503, "the server is busy writing other answers; try again later");
        }
    }
    JsonResponse response;
    response.text = outcome.bytes;
    response.content_encoding = coding_name(outcome.coding);
    response.varies_by_encoding = varies;
    return response;
}

void Router::note_refusal(const std::string& line) const {
    if (!note_) return;
    std::size_t held_back = 0;
    if (!refusal_lines_.take(std::chrono::steady_clock::now(), held_back)) return;
    if (held_back == 0) return note_(line);
    note_(line + "; " + std::to_string(held_back) + " more such lines not written");
}

JsonResponse Router::sync_items(const std::string& body, const ClientIdentity* identity) const {
    JsonError unreadable;
    const std::optional<Json> document = parse_request_json(body, unreadable);
    if (!document) return unreadable_body(unreadable);
    std::string error;
    const std::optional<SyncRequest> sync = read_sync_request(*document, error);
    if (!sync) return error_response(400, error);
    if (!may_act_for(identity, sync->organization_id)) return not_your_organisation();
    return outcome_response(items_.apply(sync->organization_id, sync->changes), "sync_items");
}

JsonResponse Router::get_users(const ClientIdentity* identity) const {
    // Only the certificate's organisations are read, whatever the others hold.
    StoreResult<std::vector<UserRecord>> users =
        identity != nullptr ? users_.of(identity->organizations) : users_.all();
    if (!users) return store_failure(users.error());
    const std::vector<UserRecord> visible = users_visible_to(identity, std::move(*users));
    // Written member by member: the document can be large, and a lookup-ordered map would
    // make building it quadratic.
    std::string text = "{";
    for (const UserRecord& user : visible) {
        if (text.size() > 1) text += ", ";
        text += string_text(user.username);
        text += ": ";
        text += user_text(user);
    }
    text += "}";
    return json_response(200, std::move(text));
}

JsonResponse Router::post_users(const std::string& body, const ClientIdentity* identity) const {
    JsonError unreadable;
    const std::optional<Json> document = parse_request_json(body, unreadable);
    if (!document) return unreadable_body(unreadable);
    std::string error;
    const std::optional<std::vector<UserRecord>> users = read_user_map(*document, error);
    if (!users) return error_response(400, error);
    if (!may_post_users(identity, *users)) return not_your_organisation();
    return outcome_response(users_.merge(*users), "POST users.json");
}

std::uint64_t Router::body_limit(const std::string& method, const std::string& target) const {
    return request_body_limit(base_path_, method, target);
}

std::string Router::endpoint_name(const std::string& path) const {
    if (path.compare(0, base_path_.size(), base_path_) != 0) return "other";
    const std::string name = path.substr(base_path_.size());
    return name == "get_items" || name == "sync_items" || name == "users.json" ? name : "other";
}
