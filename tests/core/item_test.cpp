#include "core/items/item.h"

#include <gtest/gtest.h>

TEST(Item, DisplayTextByKind) {
    EXPECT_EQ(display_text(ItemValue(std::int64_t{-42})), "-42");
    EXPECT_EQ(display_text(ItemValue(5.0)), "5.0");
    EXPECT_EQ(display_text(ItemValue(1e16)), "1e+16");
    EXPECT_EQ(display_text(ItemValue(std::string("りんご"))), "りんご");
}

TEST(Item, KeywordIdReadsAsATypedId) {
    const struct {
        const char* keyword;
        std::optional<std::int64_t> id;
    } cases[] = {
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"007", 7},
        {" 7", 7},
        {"7\u3000", 7},
        {"\uff17", 7},
        {"1_000", 1000},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x10", std::nullopt},
        {"1.0", std::nullopt},
        {"apple", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(keyword_id(c.keyword), c.id) << c.keyword;
}
