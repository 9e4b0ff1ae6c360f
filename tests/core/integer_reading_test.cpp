#include "core/text/integer_reading.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/text/unicode_text.h"

namespace {

using Outcome = IntegerReading::Outcome;

TEST(IntegerReading, TellsAValueFromNoIntegerAndFromOutOfRange) {
    const struct {
        std::string text;
        Outcome outcome;
        std::int64_t value;
    } cases[] = {
        {"12", Outcome::value, 12},
        {"\u3000-\uff11\uff12 ", Outcome::value, -12},  // ideographic space, full-width digits
        {"\u0e51_\u0e50\u0e50\u0e50", Outcome::value, 1000},  // Thai digits, an underscore
        {"+\U0001D7CE7", Outcome::value, 7},  // a mathematical digit zero beyond the BMP
        {"-9223372036854775808", Outcome::value, INT64_MIN},
        {"9223372036854775807", Outcome::value, INT64_MAX},
        {"9223372036854775808", Outcome::out_of_range, 0},
        {"-9223372036854775809", Outcome::out_of_range, 0},
        {"1_000_000_000_000_000_000_000", Outcome::out_of_range, 0},
        // A text that is no integer is that, even when its digits would also be too many.
        {"99999999999999999999.5", Outcome::not_an_integer, 0},
        {"99999999999999999999x", Outcome::not_an_integer, 0},
        {"1.5", Outcome::not_an_integer, 0},
        {"ten", Outcome::not_an_integer, 0},
        {"", Outcome::not_an_integer, 0},
        {"+", Outcome::not_an_integer, 0},
        {"+_1", Outcome::not_an_integer, 0},
        {"\u00b2", Outcome::not_an_integer, 0},    // superscript two: numeric, not a decimal digit
        {"\u2460", Outcome::not_an_integer, 0},    // circled one
        {"1\xff", Outcome::not_an_integer, 0},     // not UTF-8
        {"\xc0\xb1", Outcome::not_an_integer, 0},  // an overlong "1"
        {"\xed\xa0\x80", Outcome::not_an_integer, 0},  // a surrogate
    };
    for (const auto& c : cases) {
        const IntegerReading reading = read_integer(c.text);
        EXPECT_EQ(reading.outcome, c.outcome) << c.text;
        if (c.outcome == Outcome::value) {
            EXPECT_EQ(reading.value, c.value) << c.text;
        }
        EXPECT_EQ(integer_value(c.text).has_value(), c.outcome == Outcome::value) << c.text;
    }
}

TEST(UnicodeText, DecodesUtf8AndRefusesMalformedSequences) {
    EXPECT_EQ(decode_utf8("a\u00e9\u3000\U0001F600"), std::u32string(U"a\u00e9\u3000\U0001F600"));
    for (const char* bad : {"\x80", "\xe3\x80", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80"})
        EXPECT_EQ(decode_utf8(bad), std::nullopt) << bad;
}

}  // namespace
