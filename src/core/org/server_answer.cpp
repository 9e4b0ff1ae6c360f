#include "core/org/server_answer.h"

#include "common/json/json_document.h"

std::optional<Json> parse_answer(std::string_view body, std::string& error) {
    JsonError failure;
    std::optional<Json> parsed = read_json_document(body, answer_json_rules(), failure);
    if (!parsed) error = failure.text;
    return parsed;
}

bool is_truthy(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return false;
        case Json::value_t::boolean:
            return value.get<bool>();
        case Json::value_t::number_integer:
            return value.get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.get<double>() != 0.0;
        case Json::value_t::string:
            return !value.get_ref<const std::string&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

bool reports_success(const Json& answer) {
    if (!answer.is_object()) return false;
    const auto found = answer.find("success");
    return found != answer.end() && is_truthy(*found);
}
