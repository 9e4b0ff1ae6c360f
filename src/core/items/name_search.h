#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether item names match a search keyword: a name matches when its folded form (see
// search_folding.h) contains the keyword's. Every character is literal (%, _ and \ included).
// The keyword is folded once; each name is folded into a buffer the search keeps, so one
// search serves one thread at a time.
class NameSearch {
  public:
    explicit NameSearch(std::string_view keyword);

    bool matches(std::string_view name) const;

  private:
    std::string folded_keyword_;
    bool ascii_keyword_ = true;
    bool keyword_has_space_ = false;
    std::size_t anchor_ = 0;  // the keyword's byte looked for first
    mutable std::string folded_name_;
};
