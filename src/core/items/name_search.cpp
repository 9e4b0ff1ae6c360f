#include "core/items/name_search.h"

#include <algorithm>
#include <cstring>

#include "core/text/search_folding.h"

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the text holds the keyword (ASCII, in lower case) with ASCII letters compared without
// case.
bool contains_without_ascii_case(std::string_view text, std::string_view keyword) {
    const char first = keyword[0];
    // A letter matches itself and its capital, which differ in one bit only.
    const char first_mask = first >= 'a' && first <= 'z' ? 0x20 : 0;
    for (std::size_t start = 0; start + keyword.size() <= text.size(); ++start) {
        if ((text[start] | first_mask) != first) continue;
        std::size_t k = 1;
        while (k < keyword.size() && ascii_lower(text[start + k]) == keyword[k]) ++k;
        if (k == keyword.size()) return true;
    }
    return false;
}

// Whether the text holds the keyword's bytes, looking first for the keyword's byte at `anchor`.
bool contains_at_anchor(std::string_view text, std::string_view keyword, std::size_t anchor) {
    if (text.size() < keyword.size()) return false;
    const char* from = text.data() + anchor;
    const char* const last = text.data() + (text.size() - keyword.size()) + anchor;
    while (from <= last) {
        const void* hit =
            std::memchr(from, keyword[anchor], static_cast<std::size_t>(last - from) + 1);
        if (!hit) return false;
        const char* at = static_cast<const char*>(hit);
        if (std::memcmp(at - anchor, keyword.data(), keyword.size()) == 0) return true;
        from = at + 1;
    }
    return false;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The last byte of the keyword's first character: in Japanese text the first byte of a
// character is shared by whole scripts, its last byte tells characters apart.
std::size_t anchor_of(std::string_view keyword) {
    std::size_t anchor = 0;
    while (anchor + 1 < keyword.size() &&
           (static_cast<unsigned char>(keyword[anchor + 1]) & 0xC0) == 0x80)
        ++anchor;
    return anchor;
}

}  // namespace

NameSearch::NameSearch(std::string_view keyword)
    : folded_keyword_(search_folded(keyword)),
      ascii_keyword_(is_ascii(folded_keyword_)),
      keyword_has_space_(folded_keyword_.find(' ') != std::string::npos),
      anchor_(anchor_of(folded_keyword_)) {}

bool NameSearch::matches(std::string_view name) const {
    if (folded_keyword_.empty()) return true;
    // Folding never lengthens a text, so a name shorter than the folded keyword cannot match.
    if (name.size() < folded_keyword_.size()) return false;
    // Most keywords are ASCII, and most names fold to ASCII from their ASCII alone: such a name
    // is searched as it is, without folding it.
    if (ascii_keyword_ && ascii_folds_from_ascii_alone(name, keyword_has_space_))
        return contains_without_ascii_case(name, folded_keyword_);
    if (folded_name_.size() < name.size()) folded_name_.resize(name.size());
    const std::size_t length = fold_for_search(name, folded_name_.data());
    return contains_at_anchor({folded_name_.data(), length}, folded_keyword_, anchor_);
}
