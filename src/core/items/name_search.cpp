#include "core/items/name_search.h"

#include "core/text/search_folding.h"

NameSearch::NameSearch(std::string_view keyword) : folded_keyword_(search_folded(keyword)) {}

bool NameSearch::matches(std::string_view name) const {
    // Folding never lengthens a text, so a name shorter than the folded keyword cannot match.
    if (name.size() < folded_keyword_.size()) return false;
    if (folded_name_.size() < name.size()) folded_name_.resize(name.size());
    const std::size_t length = fold_for_search(name, folded_name_.data());
    return std::string_view(folded_name_.data(), length).find(folded_keyword_) !=
           std::string_view::npos;
}
