#include "core/items/item.h"

#include <cstddef>
#include <limits>
#include <type_traits>

#include "common/number_text.h"
#include "core/text/integer_reading.h"

bool is_organization(const OrganizationId& organization_id) {
    return organization_id && !organization_id->empty();
}

std::string display_text(const ItemValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return number_text(v);
            } else {
                return v;
            }
        },
        value);
}

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool name_matches(const std::string& name, const std::string& keyword) {
    if (keyword.size() > name.size()) return false;
    for (std::size_t start = 0; start + keyword.size() <= name.size(); ++start) {
        std::size_t k = 0;
        while (k < keyword.size() && ascii_lower(name[start + k]) == ascii_lower(keyword[k])) ++k;
        if (k == keyword.size()) return true;
    }
    return false;
}

std::optional<std::int64_t> keyword_id(const std::string& keyword) {
    // The same reading as the item commands give a typed id.
    return integer_value(keyword);
}
