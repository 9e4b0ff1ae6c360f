#include "number_input.h"

#include <locale.h>

#include <QVector>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The typed text as code points, digits of every script turned into ASCII digits, surrounding
// white space dropped.
std::vector<char32_t> normalized(const QString& text) {
    std::vector<char32_t> result;
    for (const uint code : text.trimmed().toUcs4()) {
        const int digit = QChar::digitValue(code);
        // digitValue also knows superscripts and other non-decimal digits; only decimal digits
        // (category Nd) count.
        if (digit >= 0 && QChar::category(code) == QChar::Number_DecimalDigit)
            result.push_back(U'0' + static_cast<char32_t>(digit));
        else
            result.push_back(static_cast<char32_t>(code));
    }
    return result;
}

bool is_digit(char32_t code) { return code >= U'0' && code <= U'9'; }

// Reads digits with single underscores between them, from `pos`, appending the digits to `out`.
// False when there is no digit at `pos` or an underscore is not between two digits.
bool read_digits(const std::vector<char32_t>& text, std::size_t& pos, std::string& out) {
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
void read_sign(const std::vector<char32_t>& text, std::size_t& pos, std::string& out) {
    if (pos < text.size() && (text[pos] == U'+' || text[pos] == U'-')) {
        if (text[pos] == U'-') out += '-';
        ++pos;
    }
}

bool equals_ignoring_case(const std::vector<char32_t>& text, std::size_t pos, const char* word) {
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

std::optional<std::int64_t> integer_input(const QString& text) {
    const std::vector<char32_t> chars = normalized(text);
    std::size_t pos = 0;
    std::string ascii;
    read_sign(chars, pos, ascii);
    const bool negative = !ascii.empty();
    if (!read_digits(chars, pos, ascii) || pos != chars.size()) return std::nullopt;

    // Accumulate towards the sign so that the most negative value still fits.
    std::int64_t value = 0;
    for (std::size_t i = negative ? 1 : 0; i < ascii.size(); ++i) {
        const int digit = ascii[i] - '0';
        if (negative) {
            if (value < (INT64_MIN + digit) / 10) return std::nullopt;
            value = value * 10 - digit;
        } else {
            if (value > (INT64_MAX - digit) / 10) return std::nullopt;
            value = value * 10 + digit;
        }
    }
    return value;
}

std::optional<double> float_input(const QString& text) {
    const std::vector<char32_t> chars = normalized(text);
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
