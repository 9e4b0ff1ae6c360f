#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// The organisation id of a login. None and "" both mean the local store.
using OrganizationId = std::optional<std::string>;

// True when the id selects the organisation server.
bool is_organization(const OrganizationId& organization_id);

// One member value of an item. Local rows give integers, floating point numbers and text;
// server values of other JSON kinds (true, false, null, arrays, objects) arrive already turned
// into their display text.
using ItemValue = std::variant<std::int64_t, double, std::string>;

// One item, its values in column (or member) order. A local row has five values: id, name,
// quantity, price, organisation id; a server item has its members' values in the server's order.
using Item = std::vector<ItemValue>;

// The text the item table shows for a value: integers in decimal, floating point numbers in
// their shortest round-trip form (see number_text), text unchanged.
std::string display_text(const ItemValue& value);

// Search matching, shared by the local query and the organisation filter: an item matches when
// its name matches the keyword (NameSearch, name_search.h) or its id equals this, the keyword
// read as a whole number as a typed id is (integer_reading.h).
std::optional<std::int64_t> keyword_id(const std::string& keyword);
