#include "gui/widgets/number_input.h"

#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The typed text as code points, digits of every script turned into ASCII digits, surrounding
// white space dropped, as the integer reading sees it.
std::u32string normalized(const QString& text) {
    return normalized_number_text(text.toStdString()).value_or(std::u32string());
}

bool is_digit(char32_t code) { return code >= U'0' && code <= U'9'; }

// Reads digits with single underscores between them, from `pos`, appending the digits to `out`.
// False when there is no digit at `pos` or an underscore is not between two digits.
bool read_digits(const std::u32string& text, std::size_t& pos, std::string& out) {
    if (pos >= text.size() || !is_digit(text[pos])) return false;
    while (pos < text.size()) {
        if (is_digit(text[pos])) {
            out += static_cast<char>(text[pos]);
            ++pos;
        } else if (text[pos] == U'_' && pos + 1 < text.size() && is_digit(text[pos + 1])) {
            ++pos;
        } else {
            break;
        }
    }
    return true;
}

// Appends the leading sign, if any, to `out`.
void read_sign(const std::u32string& text, std::size_t& pos, std::string& out) {
    if (pos < text.size() && (text[pos] == U'+' || text[pos] == U'-')) {
        if (text[pos] == U'-') out += '-';
        ++pos;
    }
}

bool equals_ignoring_case(const std::u32string& text, std::size_t pos, const char* word) {
    std::size_t i = pos;
    for (; *word != '\0'; ++word, ++i) {
        if (i >= text.size()) return false;
        char32_t code = text[i];
        if (code >= U'A' && code <= U'Z') code = code - U'A' + U'a';
        if (code != static_cast<char32_t>(*word)) return false;
    }
    return i == text.size();
}

// The ASCII text in the C locale whatever the process's locale says about decimal points.
double c_locale_strtod(const std::string& text) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

IntegerReading read_integer_input(const QString& text) { return read_integer(text.toStdString()); }

std::optional<std::int64_t> integer_input(const QString& text) {
    return integer_value(text.toStdString());
}

std::optional<double> float_input(const QString& text) {
    const std::u32string chars = normalized(text);
    std::size_t pos = 0;
    std::string ascii;
    read_sign(chars, pos, ascii);

    for (const char* word : {"inf", "infinity", "nan"}) {
        if (equals_ignoring_case(chars, pos, word)) {
            ascii += word;
            return c_locale_strtod(ascii);
        }
    }

    const bool whole = read_digits(chars, pos, ascii);
    bool fraction = false;
    if (pos < chars.size() && chars[pos] == U'.') {
        ascii += '.';
        ++pos;
        fraction = read_digits(chars, pos, ascii);
    }
    if (!whole && !fraction) return std::nullopt;
    if (pos < chars.size() && (chars[pos] == U'e' || chars[pos] == U'E')) {
        ascii += 'e';
        ++pos;
        read_sign(chars, pos, ascii);
        if (!read_digits(chars, pos, ascii)) return std::nullopt;
    }
    if (pos != chars.size()) return std::nullopt;
    return c_locale_strtod(ascii);
}
