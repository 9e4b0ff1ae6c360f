#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/json/json_reader.h"
#include "core/items/item_list.h"

// What reading a get_items answer gave.
enum class ServerItemsRead {
    items,         // the list of the organisation's items
    not_json,      // the body is not JSON under the answer rules; the error says why
    not_an_answer  // JSON, but not an object whose `items` (when present) is an array
};

// Reads a get_items answer straight into the list the table shows, from the JSON reader's
// events: the items (objects) whose `organization_id` is the given id and, when the keyword is
// not empty, whose name or id matches it (NameSearch, keyword_id), each as its members'
// values in the server's order. Integers that fit 64 bits stay integers (above the signed range
// they are shown as text); an integer beyond 64 bits is shown as written and any other number
// is a double (infinity beyond the double range); true, false and null are shown as such, and
// arrays and objects as compact JSON. A name given twice in one object keeps its first place
// and its last value, as a parsed document would.
//
// A long items array is read in ranges of about range_bytes on other threads (JsonElementSink),
// the list the same as read in one.
constexpr std::size_t kItemRangeBytes = 128 * 1024;
ServerItemsRead read_server_items(std::string_view body, const std::string& organization_id,
                                  const std::string& keyword, ItemList& items, std::string& error,
                                  std::size_t range_bytes = kItemRangeBytes);
// The same over an answer still arriving.
ServerItemsRead read_server_items(ArrivingText& body, const std::string& organization_id,
                                  const std::string& keyword, ItemList& items, std::string& error,
                                  std::size_t range_bytes = kItemRangeBytes);
