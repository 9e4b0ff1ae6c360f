#include "service/request_reading.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

#include "log/text_excerpt.h"

namespace {

// The object's member names, when it has exactly those.
bool has_members(const Json& object, const std::set<std::string>& names) {
    if (object.size() != names.size()) return false;
    for (const auto& member : object.items())
        if (names.count(member.key()) == 0) return false;
    return true;
}

bool read_integer(const Json& value, std::int64_t& out) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<std::int64_t>();
    return true;
}

bool read_price(const Json& value, double& out) {
    if (!value.is_number()) return false;
    out = value.get<double>();
    // -0.0 is 0.0: SQLite would keep it as the integer 0, and both stores must answer alike.
    if (out == 0.0) out = 0.0;
    return std::isfinite(out);
}

bool read_fields(const Json& record, ItemChange& change, std::string& error) {
    if (!record["name"].is_string()) {
        error = "name must be a string";
        return false;
    }
    change.name = record["name"].get<std::string>();
    if (!storable_text(change.name)) {
        error = "name must not hold U+0000";
        return false;
    }
    if (!read_integer(record["quantity"], change.quantity)) {
        error = "quantity must be a 64-bit integer";
        return false;
    }
    if (!read_price(record["price"], change.price)) {
        error = "price must be a finite number";
        return false;
    }
    return true;
}

bool is_hash(const std::string& text) {
    if (text.size() != 64) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool storable_text(const std::string& text) { return text.find('\0') == std::string::npos; }

std::optional<ItemChange> read_change(const Json& record, std::string& error) {
    ItemChange change;
    if (!record.is_object()) {
        error = "every item record must be an object";
        return std::nullopt;
    }
    if (has_members(record, {"name", "quantity", "price", "organization_id"})) {
        change.kind = ItemChange::Kind::Add;
        if (!record["organization_id"].is_string()) {
            error = "organization_id must be a string";
            return std::nullopt;
        }
        change.organization_id = record["organization_id"].get<std::string>();
        if (!storable_text(change.organization_id)) {
            error = "organization_id must not hold U+0000";
            return std::nullopt;
        }
        if (!read_fields(record, change, error)) return std::nullopt;
        return change;
    }
    const bool update = has_members(record, {"id", "name", "quantity", "price"});
    if (!update && !has_members(record, {"id"})) {
        error = "an item record must be an addition, an update or a deletion";
        return std::nullopt;
    }
    change.kind = update ? ItemChange::Kind::Update : ItemChange::Kind::Delete;
    if (!read_integer(record["id"], change.id)) {
        error = "id must be a 64-bit integer";
        return std::nullopt;
    }
    if (update && !read_fields(record, change, error)) return std::nullopt;
    return change;
}

std::optional<SyncRequest> read_sync_request(const Json& body, std::string& error) {
    if (!body.is_object() || !has_members(body, {"organization_id", "items"})) {
        error = "the body must be an object with organization_id and items";
        return std::nullopt;
    }
    const Json& organization = body["organization_id"];
    if (!organization.is_string() || organization.get_ref<const std::string&>().empty()) {
        error = "organization_id must be a non-empty string";
        return std::nullopt;
    }
    if (!body["items"].is_array()) {
        error = "items must be an array";
        return std::nullopt;
    }
    SyncRequest request;
    request.organization_id = organization.get<std::string>();
    if (!storable_text(request.organization_id)) {
        error = "organization_id must not hold U+0000";
        return std::nullopt;
    }
    for (const Json& record : body["items"]) {
        std::optional<ItemChange> change = read_change(record, error);
        if (!change) return std::nullopt;
        request.changes.push_back(std::move(*change));
    }
    return request;
}

std::optional<std::vector<UserRecord>> read_user_map(const Json& body, std::string& error) {
    if (!body.is_object()) {
        error = "the user document must be an object";
        return std::nullopt;
    }
    std::vector<UserRecord> users;
    for (const auto& member : body.items()) {
        const Json& record = member.value();
        error = "user " + text_excerpt(member.key()) + ": ";
        if (!storable_text(member.key())) {
            error += "username must not hold U+0000";
            return std::nullopt;
        }
        if (!record.is_object() ||
            !has_members(record, {"username", "password", "organization_id"})) {
            error += "a record has exactly username, password and organization_id";
            return std::nullopt;
        }
        if (!record["username"].is_string() || record["username"] != member.key()) {
            error += "username must equal the member name";
            return std::nullopt;
        }
        if (!record["password"].is_string() || !is_hash(record["password"].get<std::string>())) {
            error += "password must be 64 lowercase hexadecimal digits";
            return std::nullopt;
        }
        const Json& organization = record["organization_id"];
        if (!organization.is_string() && !organization.is_null()) {
            error += "organization_id must be a string or null";
            return std::nullopt;
        }
        if (organization.is_string() &&
            !storable_text(organization.get_ref<const std::string&>())) {
            error += "organization_id must not hold U+0000";
            return std::nullopt;
        }
        UserRecord user{member.key(), record["password"].get<std::string>(), std::nullopt};
        if (organization.is_string()) user.organization_id = organization.get<std::string>();
        users.push_back(std::move(user));
    }
    error.clear();
    return users;
}
