#pragma once

#include <optional>
#include <string>
#include <string_view>

// The few Unicode facts that reading typed numbers needs, without a toolkit.

// The value of a decimal digit of any script (general category Nd), or -1 for any other code
// point. Superscripts, circled digits and other numeric characters are not decimal digits.
int decimal_digit_value(char32_t code);

// Unicode white space as text editors trim it: the separators (the ideographic space U+3000
// among them), tab, line feed, vertical tab, form feed, carriage return and next line.
bool is_white_space(char32_t code);

// The code points of UTF-8 text, or nullopt when it is not well-formed UTF-8 (overlong forms,
// surrogates and values beyond U+10FFFF included).
std::optional<std::u32string> decode_utf8(std::string_view text);
