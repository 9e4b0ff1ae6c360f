#include "core/text/search_folding.h"

#include <array>
#include <cstdint>

#include "common/utf8.h"

namespace {

struct WidthMapping {
    char32_t from;
    char32_t to;
};

struct KanaComposition {
    char32_t base;
    char32_t mark;
    char32_t composed;
};

#include "core/text/search_folding_data.inc"

constexpr char32_t voiced_mark = 0x3099;
constexpr char32_t semi_voiced_mark = 0x309A;
constexpr char32_t katakana_first = 0x30A0;
constexpr char32_t katakana_last = 0x30FF;

// The width mappings as a lookup by 256-code-point page, so folding a character costs two
// indexed reads. Every mapping lies in the basic multilingual plane, in a handful of pages.
constexpr std::size_t count_width_pages() {
    std::array<bool, 256> seen{};
    std::size_t count = 0;
    for (const WidthMapping& mapping : width_mappings) {
        if (!seen[mapping.from >> 8]) ++count;
        seen[mapping.from >> 8] = true;
    }
    return count;
}

constexpr std::size_t width_page_count = count_width_pages();

struct WidthPages {
    std::array<std::uint8_t, 256> index{};  // page number -> 1 + its slot in `pages`, or 0
    std::array<std::array<char32_t, 256>, width_page_count> pages{};  // 0: no mapping
};

constexpr WidthPages make_width_pages() {
    WidthPages lookup;
    std::size_t used = 0;
    for (const WidthMapping& mapping : width_mappings) {
        const std::size_t page = mapping.from >> 8;
        if (lookup.index[page] == 0) lookup.index[page] = static_cast<std::uint8_t>(++used);
        lookup.pages[lookup.index[page] - 1][mapping.from & 0xFF] = mapping.to;
    }
    return lookup;
}

constexpr bool all_in_basic_plane() {
    for (const WidthMapping& mapping : width_mappings)
        if (mapping.from > 0xFFFF || mapping.to > 0xFFFF) return false;
    return true;
}
static_assert(all_in_basic_plane(), "the width lookup covers the basic multilingual plane only");

constexpr WidthPages width_pages = make_width_pages();

// What the quick check for ASCII relies on: the characters that fold to ASCII are the ideographic
// space and characters of the half-width and full-width forms, whose UTF-8 starts with 0xEF.
constexpr char32_t ideographic_space = 0x3000;
constexpr bool only_known_forms_fold_to_ascii() {
    for (const WidthMapping& mapping : width_mappings)
        if (mapping.to < 0x80 && mapping.from != ideographic_space && mapping.from < 0xF000)
            return false;
    return true;
}
static_assert(only_known_forms_fold_to_ascii(), "the check for ASCII misses a mapping");

using KanaCompositions = std::array<std::array<char32_t, 2>, katakana_last - katakana_first + 1>;

constexpr KanaCompositions make_kana_compositions() {
    KanaCompositions lookup{};
    for (const KanaComposition& composition : katakana_compositions)
        lookup[composition.base - katakana_first][composition.mark - voiced_mark] =
            composition.composed;
    return lookup;
}

constexpr KanaCompositions kana_compositions = make_kana_compositions();

// Hiragana and their iteration marks, which sit 0x60 below the katakana of the same sound.
char32_t katakana_of(char32_t code) {
    if ((code >= 0x3041 && code <= 0x3096) || code == 0x309D || code == 0x309E) return code + 0x60;
    return code;
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

char ascii_lower(unsigned char byte) {
    return static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
}

}  // namespace

char32_t width_folded(char32_t code) {
    if (code > 0xFFFF) return code;
    const std::uint8_t slot = width_pages.index[code >> 8];
    if (slot == 0) return code;
    const char32_t mapped = width_pages.pages[slot - 1][code & 0xFF];
    return mapped != 0 ? mapped : code;
}

char32_t composed_katakana(char32_t base, char32_t mark) {
    if (base < katakana_first || base > katakana_last) return 0;
    if (mark != voiced_mark && mark != semi_voiced_mark) return 0;
    return kana_compositions[base - katakana_first][mark - voiced_mark];
}

bool ascii_folds_from_ascii_alone(std::string_view utf8, bool space_counts) {
    if (utf8.find('\xEF') != std::string_view::npos) return false;
    return !space_counts || utf8.find("\xE3\x80\x80") == std::string_view::npos;
}

std::size_t fold_for_search(std::string_view utf8, char* out) {
    const auto* text = reinterpret_cast<const unsigned char*>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t length = 0;
    // The katakana written last, while it is the last thing written: a sound mark after it
    // may join it.
    char32_t last_katakana = 0;
    std::size_t i = 0;
    while (i < size) {
        if (text[i] < 0x80) {
            do {
                out[length++] = ascii_lower(text[i++]);
            } while (i < size && text[i] < 0x80);
            last_katakana = 0;
            continue;
        }
        // Every character that folds is three bytes long; anything else is copied byte by byte,
        // which also keeps bytes that are not UTF-8 as they are.
        const unsigned char lead = text[i];
        if ((lead & 0xF0) != 0xE0 || size - i < 3 || !is_continuation(text[i + 1]) ||
            !is_continuation(text[i + 2])) {
            out[length++] = static_cast<char>(lead);
            last_katakana = 0;
            ++i;
            continue;
        }
        const char32_t code = (char32_t{lead & 0x0Fu} << 12) |
                              (char32_t{text[i + 1] & 0x3Fu} << 6) | char32_t{text[i + 2] & 0x3Fu};
        i += 3;
        if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) {
            // Overlong or a surrogate: not UTF-8, kept.
            for (std::size_t k = 3; k > 0; --k) out[length++] = static_cast<char>(text[i - k]);
            last_katakana = 0;
            continue;
        }
        const char32_t folded = katakana_of(width_folded(code));
        if (last_katakana != 0 && (folded == voiced_mark || folded == semi_voiced_mark)) {
            const char32_t composed = composed_katakana(last_katakana, folded);
            if (composed != 0) {
                encode_utf8(composed, out + length - 3);
                last_katakana = composed;
                continue;
            }
        }
        if (folded < 0x80) {
            out[length++] = ascii_lower(static_cast<unsigned char>(folded));
        } else {
            length += encode_utf8(folded, out + length);
        }
        last_katakana = folded >= katakana_first && folded <= katakana_last ? folded : 0;
    }
    return length;
}

std::string search_folded(std::string_view utf8) {
    std::string folded(utf8.size(), '\0');
    folded.resize(fold_for_search(utf8, folded.data()));
    return folded;
}
