#pragma once

#include <array>
#include <cstddef>
#include <string_view>

// The columns the item table shows and the CSV export writes, left to right: the first four
// values of every item under these titles (UTF-8). The table's header and the export's header
// record are the same words, so both read from here.
inline constexpr std::size_t shown_column_count = 4;
inline constexpr std::array<std::string_view, shown_column_count> column_titles = {"ID", "商品名",
                                                                                   "数量", "価格"};
