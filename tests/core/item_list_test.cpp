#include "core/items/item_list.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Items = std::vector<Item>;

Items read_back(const ItemList& list) {
    Items items;
    for (std::size_t i = 0; i < list.size(); ++i) items.push_back(list[i]);
    return items;
}

Items many_texts(int count) {
    Items items;
    for (int i = 0; i < count; ++i) items.push_back({std::string(i % 40, 'a' + i % 26)});
    return items;
}

TEST(ItemList, GivesBackEveryItemAsBuilt) {
    const std::string long_text(1000, 'x');
    const std::string longer_than_a_chunk(70000, 'y');
    const struct {
        const char* what;
        Items items;
    } cases[] = {
        {"nothing", {}},
        {"local rows",
         {{std::int64_t{1}, std::string("りんご"), std::int64_t{3}, 2.5, std::string("")},
          {std::int64_t{2}, std::string(""), std::int64_t{-7}, -0.0, std::string("")}}},
        {"the same text, then another",
         {{std::string("a")}, {std::string("a")}, {std::string("a")}, {std::string("b")}}},
        {"empty texts, then one",
         {{std::string("")}, {std::string("")}, {long_text}, {std::string("")}}},
        {"texts across many chunks", many_texts(20000)},
        {"a text longer than a chunk, then short ones",
         {{std::string("a")}, {longer_than_a_chunk}, {std::string("")}, {std::string("b")}}},
        {"a column changing kind",
         {{std::int64_t{1}, 1.5},
          {std::string("2"), std::int64_t{2}},
          {3.0, std::string("")},
          {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<double>::infinity()}}},
        {"items of different lengths",
         {{std::string("org"), std::int64_t{6}},
          {std::int64_t{1}, std::string("a"), std::int64_t{2}, 1.5, std::string("org")},
          {},
          {std::string("x")}}},
        {"a later item wider than all before",
         {{std::int64_t{1}}, {std::int64_t{2}}, {std::int64_t{3}, std::string("t"), 4.0}}},
    };
    for (const auto& c : cases) {
        const ItemList list(c.items);
        EXPECT_EQ(list.size(), c.items.size()) << c.what;
        EXPECT_EQ(read_back(list), c.items) << c.what;
    }
}

TEST(ItemList, ValuesBeyondAnItemsLengthAreNone) {
    const ItemList list = {{std::int64_t{1}, std::string("a"), 2.0}, {std::string("b")}};

    EXPECT_EQ(list.value_count(0), 3u);
    EXPECT_EQ(list.value_count(1), 1u);
    EXPECT_EQ(list.kind(0, 2), ValueKind::real);
    EXPECT_EQ(list.kind(1, 0), ValueKind::text);
    EXPECT_EQ(list.kind(1, 1), ValueKind::none);
    EXPECT_EQ(list.kind(1, 2), ValueKind::none);
    EXPECT_EQ(list.kind(0, 5), ValueKind::none);
    EXPECT_EQ(list.integer(0, 0), 1);
    EXPECT_EQ(list.text(0, 1), "a");
    EXPECT_EQ(list.text(1, 0), "b");
}

TEST(ItemList, ComparesByItems) {
    const ItemList list = {{std::int64_t{1}, std::string("a")}};
    EXPECT_EQ(list, ItemList({{std::int64_t{1}, std::string("a")}}));
    EXPECT_NE(list, ItemList({{std::int64_t{1}, std::string("b")}}));
    EXPECT_NE(list, ItemList({{std::int64_t{1}}}));
    EXPECT_NE(list, ItemList({{1.0, std::string("a")}}));
    EXPECT_NE(list, ItemList());
}

// A list appended to another reads as the two built one after the other, whatever kinds and
// lengths either held: texts past a chunk, a repeated text, columns of mixed kinds, and values
// one list has and the other lacks.
TEST(ItemList, AppendedListsReadAsBuiltInOne) {
    const Items long_texts = many_texts(3000);
    const Items parts[][2] = {
        {{{std::int64_t{1}, std::string("a")}}, {{std::int64_t{2}, std::string("b"), 3.5}}},
        {{{std::int64_t{1}, std::string("a"), 2.0}}, {{std::string("x")}, {std::int64_t{4}}}},
        {long_texts, long_texts},
        {Items(50, Item{std::string("org")}), Items(70, Item{std::string("org")})},
        {Items(50, Item{std::string("org")}), {{std::string("other")}, {std::string("org")}}},
        {{}, {{1.5, std::string(70000, 'z')}, {std::string(), std::int64_t{-1}}}},
        {{{std::int64_t{7}}}, {}},
    };
    for (const auto& part : parts) {
        Items both = part[0];
        both.insert(both.end(), part[1].begin(), part[1].end());
        ItemList list(part[0]);
        list.append(ItemList(part[1]));
        EXPECT_EQ(read_back(list), both);
        // And one can still be added after them.
        list.add_text("next");
        list.end_item();
        EXPECT_EQ(list[list.size() - 1], Item{std::string("next")});
    }
}

}  // namespace
