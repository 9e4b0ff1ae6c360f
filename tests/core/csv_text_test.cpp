#include "core/text/csv_text.h"

#include <gtest/gtest.h>

struct FieldCase {
    CsvField field;
    std::string expected;
};

TEST(CsvText, QuotesOnlyFieldsThatNeedIt) {
    const FieldCase cases[] = {
        {std::string("plain"), "plain"},
        {std::string(""), ""},
        {std::nullopt, ""},
        {std::string("a,b"), "\"a,b\""},
        {std::string("say \"hi\""), "\"say \"\"hi\"\"\""},
        {std::string("\""), "\"\"\"\""},
        {std::string("line\nbreak"), "\"line\nbreak\""},
        {std::string("cr\rhere"), "\"cr\rhere\""},
        {std::string("  spaced  "), "  spaced  "},
        {std::string("semi;colon\ttab"), "semi;colon\ttab"},
        {std::string("りんご、みかん"), "りんご、みかん"},
        {std::string("全角，カンマ"), "全角，カンマ"},
    };
    for (const auto& c : cases) EXPECT_EQ(csv_record({c.field}), c.expected + "\r\n") << c.expected;
}

TEST(CsvText, RecordJoinsFieldsAndEndsWithCrLf) {
    EXPECT_EQ(csv_record({std::string("1"), std::nullopt, std::string("x,y"), std::string("")}),
              "1,,\"x,y\",\r\n");
    EXPECT_EQ(csv_record({}), "\r\n");
}

TEST(CsvText, DocumentIsHeaderThenRowsInOrder) {
    const CsvRecord header{std::string("ID"), std::string("商品名"), std::string("数量"),
                           std::string("価格")};
    EXPECT_EQ(csv_text(header, {}), "ID,商品名,数量,価格\r\n");
    EXPECT_EQ(csv_text(header, {{std::string("2"), std::string("b")},
                                {std::string("1"), std::string("a\r\n")}}),
              "ID,商品名,数量,価格\r\n2,b\r\n1,\"a\r\n\"\r\n");
}
