#include "common/json/json_document.h"

#include <utility>

JsonDocumentBuilder::JsonDocumentBuilder(bool names_unique, bool long_integers_as_written)
    : names_unique_(names_unique), long_integers_as_written_(long_integers_as_written) {}

Json* JsonDocumentBuilder::place(Json&& value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
        auto& elements = container.get_ref<Json::array_t&>();
        elements.push_back(std::move(value));
        return &elements.back();
    }
    // The vector underneath the ordered object: appending there skips the object's own search
    // of every earlier name, and positions index it directly.
    auto& members = static_cast<Json::object_t::Container&>(container.get_ref<Json::object_t&>());
    if (!names_unique_) {
        const auto name_at = [&members](std::size_t position) -> std::string_view {
            return members[position].first;
        };
        const std::size_t position =
            names_[open_.size() - 1].find_or_add(name_, members.size(), name_at);
        if (position < members.size()) {
            members[position].second = std::move(value);
            return &members[position].second;
        }
    }
    members.emplace_back(std::move(name_), std::move(value));
    return &members.back().second;
}

bool JsonDocumentBuilder::open(Json&& container) {
    const bool object = container.is_object();
    open_.push_back(place(std::move(container)));
    if (object && !names_unique_) {
        if (names_.size() < open_.size()) names_.resize(open_.size());
        names_[open_.size() - 1].clear();
    }
    return true;
}

bool JsonDocumentBuilder::close() {
    open_.pop_back();
    return true;
}

bool JsonDocumentBuilder::start_object() { return open(Json::object()); }
bool JsonDocumentBuilder::end_object() { return close(); }
bool JsonDocumentBuilder::start_array() { return open(Json::array()); }
bool JsonDocumentBuilder::end_array() { return close(); }

bool JsonDocumentBuilder::member_name(std::string_view name) {
    name_.assign(name);
    return true;
}

bool JsonDocumentBuilder::string_value(std::string_view text) {
    place(Json(std::string(text)));
    return true;
}

bool JsonDocumentBuilder::integer(std::int64_t value) {
    if (value >= 0)
        place(Json(static_cast<std::uint64_t>(value)));
    else
        place(Json(value));
    return true;
}

bool JsonDocumentBuilder::unsigned_integer(std::uint64_t value) {
    place(Json(value));
    return true;
}

bool JsonDocumentBuilder::number(double value, std::string_view raw) {
    // Without a fraction or an exponent it is an integer beyond 64 bits.
    if (long_integers_as_written_ && raw.find_first_of(".eE") == std::string_view::npos)
        place(number_as_written(raw));
    else
        place(Json(value));
    return true;
}

bool JsonDocumentBuilder::boolean(bool value) {
    place(Json(value));
    return true;
}

bool JsonDocumentBuilder::null() {
    place(Json());
    return true;
}

std::optional<Json> read_json_document(std::string_view text, const JsonRules& rules,
                                       JsonError& error) {
    JsonDocumentBuilder builder(rules.unique_names, rules.long_integers_as_written);
    if (!read_json(text, rules, builder, error)) return std::nullopt;
    return builder.take();
}

std::optional<Json> parse_request_json(std::string_view text, JsonError& error) {
    return read_json_document(text, request_json_rules(), error);
}

std::optional<Json> parse_json(std::string_view text) {
    JsonError error;
    return read_json_document(text, answer_json_rules(), error);
}
