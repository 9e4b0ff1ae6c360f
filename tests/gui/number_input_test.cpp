#include "gui/widgets/number_input.h"

#include <gtest/gtest.h>

#include <QChar>
#include <cmath>
#include <limits>

#include "core/text/unicode_text.h"

namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int64_t> expected;
};

TEST(IntegerInput, ReadsDecimalWholeNumbersAndRefusesTheRest) {
    const IntegerCase cases[] = {
        {"42", 42},
        {"  -7\t", -7},
        {"+5", 5},
        {"0", 0},
        {"007", 7},
        {"1_000", 1000},
        {"\u3000"
         "12\u3000",
         12},                         // ideographic spaces around
        {"\uff11\uff12\uff13", 123},  // full-width digits
        {"\u0663\u0664", 34},         // Arabic-Indic digits
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", std::nullopt},  // one past the range: refused, not wrapped
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"_1", std::nullopt},
        {"1_", std::nullopt},
        {"1__0", std::nullopt},
        {"+-1", std::nullopt},
        {"\uff0d1", std::nullopt},  // only an ASCII sign counts
        {"1 2", std::nullopt},
        {"\u00b2", std::nullopt},  // a superscript is not a decimal digit
        {"abc", std::nullopt},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(integer_input(QString::fromUtf8(c.text)), c.expected) << "input: " << c.text;
}

struct FloatCase {
    const char* text;
    std::optional<double> expected;
};

TEST(FloatInput, ReadsFractionsExponentsAndSpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const FloatCase cases[] = {
        {"5", 5.0},
        {"12.5", 12.5},
        {" -0.25 ", -0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"1_000.5", 1000.5},
        {"1e3", 1000.0},
        {"-2.5E-3", -0.0025},
        {"1.5e+2", 150.0},
        {"1e1_0", 1e10},
        {"\uff13.\uff15", 3.5},  // full-width digits
        {"\u30001.25\u3000", 1.25},
        {"inf", inf},
        {"-Infinity", -inf},
        {"+INF", inf},
        {"1e999", inf},
        {"", std::nullopt},
        {".", std::nullopt},
        {"e3", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1_.5", std::nullopt},
        {"1._5", std::nullopt},
        {"1,5", std::nullopt},
        {"0x10", std::nullopt},
        {"infin", std::nullopt},
        {"nana", std::nullopt},
        {"--1", std::nullopt},
        {"1.2.3", std::nullopt},
    };
    for (const FloatCase& c : cases)
        EXPECT_EQ(float_input(QString::fromUtf8(c.text)), c.expected) << "input: " << c.text;

    for (const char* text : {"nan", "NaN", "-nan", " +NAN "}) {
        const std::optional<double> value = float_input(QString::fromUtf8(text));
        ASSERT_TRUE(value.has_value()) << text;
        EXPECT_TRUE(std::isnan(*value)) << text;
    }
}

// Core reads digits and trims white space without the toolkit; it must agree with the toolkit on
// every code point.
TEST(UnicodeText, DigitsAndWhiteSpaceAgreeWithTheToolkitOnEveryCodePoint) {
    int digits = 0;
    for (char32_t code = 0; code <= 0x10FFFF; ++code) {
        const bool decimal = QChar::category(code) == QChar::Number_DecimalDigit;
        const int expected = decimal ? QChar::digitValue(code) : -1;
        ASSERT_EQ(decimal_digit_value(code), expected) << std::hex << static_cast<uint>(code);
        ASSERT_EQ(is_white_space(code), QChar::isSpace(code))
            << std::hex << static_cast<uint>(code);
        if (decimal) ++digits;
    }
    EXPECT_GT(digits, 600);
}

}  // namespace
