#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading the whole numbers a user types: the quantity and the item id of the item commands,
// and an id keyword of the search. Surrounding Unicode white space is ignored (the ideographic
// space too), a leading + or - is allowed, the decimal digits of any script count as digits
// and a single underscore may stand between two digits. A decimal point, an exponent or
// hexadecimal notation is not a whole number.

struct IntegerReading {
    enum class Outcome {
        value,           // `value` holds the number
        not_an_integer,  // the text is no whole number at all
        out_of_range,    // a whole number outside the 64-bit range (refused, not wrapped)
    };
    Outcome outcome = Outcome::not_an_integer;
    std::int64_t value = 0;
};

// Reads UTF-8 text; text that is not well-formed UTF-8 is not an integer.
IntegerReading read_integer(std::string_view utf8);

// The value, or nullopt when read_integer finds none.
std::optional<std::int64_t> integer_value(std::string_view utf8);

// The code points of UTF-8 text with the surrounding white space dropped and every decimal
// digit replaced by its ASCII digit; the form every number reader works on. Nullopt when the
// text is not well-formed UTF-8.
std::optional<std::u32string> normalized_number_text(std::string_view utf8);
