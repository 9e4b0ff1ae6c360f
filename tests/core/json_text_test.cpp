#include "common/json/json_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "common/json/json_document.h"

TEST(JsonText, CompactSeparatorsAndScalars) {
    Json doc = Json::object();
    doc["name"] = "pen";
    doc["quantity"] = 3;
    doc["price"] = 5.0;
    doc["small"] = 1.5e-7;
    doc["big"] = std::numeric_limits<std::uint64_t>::max();
    doc["low"] = std::numeric_limits<std::int64_t>::min();
    doc["flags"] = Json::array({true, false, nullptr});
    doc["empty"] = Json::object();
    doc["none"] = Json::array();
    EXPECT_EQ(json_text(doc, JsonLayout::Compact),
              "{\"name\": \"pen\", \"quantity\": 3, \"price\": 5.0, \"small\": 1.5e-07, "
              "\"big\": 18446744073709551615, \"low\": -9223372036854775808, "
              "\"flags\": [true, false, null], \"empty\": {}, \"none\": []}");
}

TEST(JsonText, IndentedNestsByFourAndKeepsMemberOrder) {
    Json doc = Json::object();
    doc["zeta"] = Json::object({{"password", "ab"}, {"organization_id", nullptr}});
    doc["alpha"] = Json::array({Json::object({{"action", "login"}}), 2});
    doc["empty"] = Json::object();
    doc["none"] = Json::array();
    EXPECT_EQ(json_text(doc, JsonLayout::Indented),
              "{\n"
              "    \"zeta\": {\n"
              "        \"password\": \"ab\",\n"
              "        \"organization_id\": null\n"
              "    },\n"
              "    \"alpha\": [\n"
              "        {\n"
              "            \"action\": \"login\"\n"
              "        },\n"
              "        2\n"
              "    ],\n"
              "    \"empty\": {},\n"
              "    \"none\": []\n"
              "}");
    EXPECT_EQ(json_text(Json::object(), JsonLayout::Indented), "{}");
}

TEST(JsonText, EscapesEverythingOutsidePrintableAscii) {
    const struct {
        const char* text;
        const char* json;
    } cases[] = {
        {"plain ~!", "\"plain ~!\""},
        {"say \"hi\" \\ /", "\"say \\\"hi\\\" \\\\ /\""},
        {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\xc3\xa9", "\"\\u00e9\""},
        {"在庫", "\"\\u5728\\u5eab\""},
        {"\xef\xbc\xa1", "\"\\uff21\""},
        {"\xf0\xa0\xae\xb7", "\"\\ud842\\udfb7\""},  // U+20BB7
        // Lone surrogates, in the three-byte form the reader keeps them in.
        {"\xed\xa0\x80", "\"\\ud800\""},
        {"a\xed\xbf\xbf"
         "b",
         "\"a\\udfffb\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_text(Json(c.text), JsonLayout::Compact), c.json);
    EXPECT_EQ(json_text(Json(std::string("a\0b", 3)), JsonLayout::Compact), "\"a\\u0000b\"");
    // Member names are escaped the same way.
    EXPECT_EQ(json_text(Json::object({{"名", 1}}), JsonLayout::Compact), "{\"\\u540d\": 1}");
}

TEST(JsonText, RefusesWhatCannotBeReadBack) {
    for (double bad :
         {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN()}) {
        EXPECT_THROW(json_text(Json::object({{"price", bad}}), JsonLayout::Compact),
                     std::invalid_argument);
    }
    for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
        EXPECT_THROW(json_text(Json(std::string(bad)), JsonLayout::Compact), std::invalid_argument);
    }
    // Binary values are no JSON, unless they are a number kept as written that is one.
    for (const Json& bad : {Json::binary({1, 2}), Json::binary({'1'}, 0), number_as_written(""),
                            number_as_written("1.5"), number_as_written("01"),
                            number_as_written("-"), number_as_written("1e5")}) {
        EXPECT_THROW(json_text(Json::array({bad}), JsonLayout::Compact), std::invalid_argument);
    }
    EXPECT_EQ(json_text(Json::array({number_as_written("-123456789012345678901234567890"),
                                     number_as_written("0")}),
                        JsonLayout::Indented),
              "[\n    -123456789012345678901234567890,\n    0\n]");
}

TEST(ParseJson, ReadsUtf8AndKeepsOrder) {
    const auto doc = parse_json("{\"b\": 1, \"a\": \"\\u5728\xe5\xba\xab\", \"c\": [1.5, null]}");
    ASSERT_TRUE(doc);
    EXPECT_EQ(json_text(*doc, JsonLayout::Compact),
              "{\"b\": 1, \"a\": \"\\u5728\\u5eab\", \"c\": [1.5, null]}");
    EXPECT_EQ((*doc)["a"].get<std::string>(), "在庫");
    const auto pair = parse_json("\"\\ud842\\udfb7\"");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->get<std::string>(), "\xf0\xa0\xae\xb7");
}

TEST(ParseJson, InvalidTextIsNoDocument) {
    for (const char* bad :
         {"", "{", "{\"a\": }", "[1,]", "{\"a\": 1} x", "'a'", "\"\xff\"", "\"\xc3\"", "nul"}) {
        EXPECT_FALSE(parse_json(bad)) << bad;
    }
}
