#pragma once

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
    mutable std::string folded_name_;
};
