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

std::optional<std::int64_t> keyword_id(const std::string& keyword) {
    // The same reading as the item commands give a typed id.
    return integer_value(keyword);
}
