#include "core/text/search_folding.h"

#include <gtest/gtest.h>

#include "core/items/name_search.h"

namespace {

TEST(SearchFolding, FoldsWidthKanaAndAsciiCaseOnly) {
    const struct {
        std::string text;
        std::string folded;
    } cases[] = {
        {"ＡＢＣ abc XyZ", "abc abc xyz"},
        {"ｂ５　１２３！＃", "b5 123!#"},  // the ideographic space too
        {"％＿＼%_\\", "%_\\%_\\"},
        {"ｱｲｽｸﾘｰﾑ", "アイスクリーム"},
        {"ｶﾞﾑ ﾊﾟﾝ ｳﾞ ﾜﾞ ﾎﾞｰﾙﾍﾟﾝ", "ガム パン ヴ ヷ ボールペン"},
        {"ぱん ぼーるぺん ゔ ゕゖ ゝゞ", "パン ボールペン ヴ ヵヶ ヽヾ"},
        {"か\u3099 ハ\u309a わ\u3099", "ガ パ ヷ"},  // combining marks join
        // A mark without a precomposed form, or not right after its katakana, stays a mark.
        {"ｱﾞ ｶﾟ ｶ ﾞ ガﾞ ﾞ", "ア\u3099 カ\u309a カ \u3099 ガ\u3099 \u3099"},
        {"｡｢｣､･ ￥１００ ￡", "。「」、・ ¥100 £"},
        // Nothing else: other letters' case, accents, other compatibility forms, spacing
        // sound marks, the prolonged sound mark and kanji stay.
        {"Äé ΑΩ ①ﬁ㍻ ゛゜ ー〜 ゟ 食パン 😀", "Äé ΑΩ ①ﬁ㍻ ゛゜ ー〜 ゟ 食パン 😀"},
        {std::string("A\0B", 3), std::string("a\0b", 3)},
        // Bytes that are not UTF-8 stay as they are; what follows them still folds.
        {"\xff\xe3\x81 \xe0\x80\x80 \xed\xa0\x80 \x82ｱ",
         "\xff\xe3\x81 \xe0\x80\x80 \xed\xa0\x80 \x82ア"},
        {"ｱ\xe3\x82", "ア\xe3\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(search_folded(c.text), c.folded) << c.text;
        EXPECT_EQ(search_folded(c.folded), c.folded) << "folding twice changes " << c.folded;
    }
}

TEST(SearchFolding, NamesMatchKeywordsAsTheUserReadsThem) {
    const struct {
        const char* name;
        const char* keyword;
        bool matches;
    } cases[] = {
        {"食パン", "ぱん", true},
        {"B5ノート", "ｂ５", true},
        {"アイス", "ｱｲｽ", true},
        {"ｱｲｽｸﾘｰﾑ", "アイス", true},
        {"ガム", "ｶﾞﾑ", true},
        {"ｶﾞﾑ", "がむ", true},
        {"abc", "ＡＢＣ", true},
        {"ボールペン", "ぼーるぺん", true},
        {"ボルト BLT", "ぼると　ｂｌｔ", true},
        {"Apple Pie", "", true},
        {"Apple Pie", "PIE", true},
        {"Apple Pie", "e p", true},
        {"牛乳", "牛", true},
        {"１２３", "23", true},
        {"1_2", "_", true},
        {"1_2", "1_2", true},
        {"100％", "%", true},
        {"C:\\tmp", "\\T", true},
        // ASCII keywords in names whose other characters fold to ASCII.
        {"ＡＢＣセット", "bc", true},
        {"BLT　M8", "t m", true},
        {"BLT　M8", "tm", false},
        {"\xff\x82x", "\x82X", true},
        // Sounds that differ stay apart.
        {"パン", "バン", false},
        {"ﾊﾟﾝ", "ハン", false},
        {"ガム", "カ", false},
        {"ｶ", "ｶﾞ", false},
        // Literal: no pattern characters.
        {"12", "1_2", false},
        {"ab", "%", false},
        {"ab", "_", false},
        // Nothing beyond the folding.
        {"Ärger", "ärger", false},
        {"スーパー", "すうぱあ", false},
        {"Apple", "apples", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameSearch(c.keyword).matches(c.name), c.matches) << c.name << " / " << c.keyword;
    }
}

// One search serves many names: its buffer never lets one name leak into the next.
TEST(SearchFolding, OneSearchOverNamesOfAnyLength) {
    const NameSearch search("ﾎﾞﾙﾄ");
    const std::string long_name = std::string(10000, 'x') + "ボルト";
    EXPECT_TRUE(search.matches(long_name));
    EXPECT_FALSE(search.matches("ボル"));
    EXPECT_FALSE(search.matches(""));
    EXPECT_TRUE(search.matches("ぼると"));
    EXPECT_FALSE(search.matches(std::string(10000, 'x')));
}

}  // namespace
