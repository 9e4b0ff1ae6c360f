#include "core/text/integer_reading.h"

#include <limits>

#include "core/text/unicode_text.h"

namespace {

bool is_ascii_digit(char32_t code) { return code >= U'0' && code <= U'9'; }

}  // namespace

std::optional<std::u32string> normalized_number_text(std::string_view utf8) {
    std::optional<std::u32string> codes = decode_utf8(utf8);
    if (!codes) return std::nullopt;
    std::size_t begin = 0;
    std::size_t end = codes->size();
    while (begin < end && is_white_space((*codes)[begin])) ++begin;
    while (end > begin && is_white_space((*codes)[end - 1])) --end;
    std::u32string result = codes->substr(begin, end - begin);
    for (char32_t& code : result) {
        const int digit = decimal_digit_value(code);
        if (digit >= 0) code = U'0' + static_cast<char32_t>(digit);
    }
    return result;
}

IntegerReading read_integer(std::string_view utf8) {
    using Outcome = IntegerReading::Outcome;
    const std::optional<std::u32string> text = normalized_number_text(utf8);
    if (!text) return {Outcome::not_an_integer, 0};

    std::size_t pos = 0;
    bool negative = false;
    if (pos < text->size() && ((*text)[pos] == U'+' || (*text)[pos] == U'-')) {
        negative = (*text)[pos] == U'-';
        ++pos;
    }
    if (pos == text->size()) return {Outcome::not_an_integer, 0};

    // Accumulate towards the sign, so that the most negative value still fits; keep reading
    // after an overflow, since a later character may still make the text no integer at all.
    const std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;
    bool overflow = false;
    for (; pos < text->size(); ++pos) {
        const char32_t code = (*text)[pos];
        if (code == U'_') {
            // Only between two digits.
            const bool after_digit = pos > 0 && is_ascii_digit((*text)[pos - 1]);
            const bool before_digit = pos + 1 < text->size() && is_ascii_digit((*text)[pos + 1]);
            if (!after_digit || !before_digit) return {Outcome::not_an_integer, 0};
            continue;
        }
        if (!is_ascii_digit(code)) return {Outcome::not_an_integer, 0};
        if (overflow) continue;
        const int digit = static_cast<int>(code - U'0');
        if (negative) {
            if (value < (lowest + digit) / 10) {
                overflow = true;
                continue;
            }
            value = value * 10 - digit;
        } else {
            if (value > (highest - digit) / 10) {
                overflow = true;
                continue;
            }
            value = value * 10 + digit;
        }
    }
    if (overflow) return {Outcome::out_of_range, 0};
    return {Outcome::value, value};
}

std::optional<std::int64_t> integer_value(std::string_view utf8) {
    const IntegerReading reading = read_integer(utf8);
    if (reading.outcome != IntegerReading::Outcome::value) return std::nullopt;
    return reading.value;
}
