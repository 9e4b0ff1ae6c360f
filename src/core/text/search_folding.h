#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The form in which search compares a name with a keyword, so that what a Japanese user reads as
// the same word matches however the keyboard, the register or the supplier's list wrote it:
// - Unicode's width mappings (the <wide> and <narrow> compatibility decompositions, where NFKC
//   gives the same): full-width ASCII and the ideographic space to ASCII, full-width symbols
//   (￥) to their usual form, half-width katakana and symbols to full-width, the half-width
//   voiced sound marks joined to the katakana before them (ｶﾞ is ガ, ﾊﾟ is パ);
// - hiragana to katakana (ぱん is パン);
// - ASCII letters to lower case.
// Nothing else changes: no other letter's case, no accents, no other compatibility forms (①,
// ㍻), and the prolonged sound mark stays a character of its own. A katakana followed by a
// combining (semi-)voiced mark becomes its precomposed form, whichever way it came. Bytes that
// are not well-formed UTF-8 are kept as they are. The folded text is never longer than the text.

// The folded form of UTF-8 text.
std::string search_folded(std::string_view utf8);

// Writes the folded form of `utf8` to `out`, which has room for utf8.size() bytes, and returns
// its length; for folding many names without allocating.
std::size_t fold_for_search(std::string_view utf8, char* out);

// True when folding the text gives ASCII only where the text has ASCII: no character of it other
// than ASCII folds to ASCII, except perhaps the ideographic space when `space_counts` is false.
// The text's ASCII runs then fold to the folded text's ASCII runs, so an ASCII keyword may be
// looked for in the text itself with ASCII letters compared without case.
bool ascii_folds_from_ascii_alone(std::string_view utf8, bool space_counts);

// The code point a width mapping turns `code` into, or `code` itself when it has none.
char32_t width_folded(char32_t code);

// The precomposed katakana for a katakana and a following combining voiced (U+3099) or
// semi-voiced (U+309A) sound mark, or 0 when there is none.
char32_t composed_katakana(char32_t base, char32_t mark);
