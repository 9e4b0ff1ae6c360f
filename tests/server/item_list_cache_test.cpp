#include "service/item_list_cache.h"

#include <gtest/gtest.h>

namespace {

std::shared_ptr<const std::string> text(std::size_t size) {
    return std::make_shared<const std::string>(size, 'x');
}

TEST(ItemListCacheTest, KeysAndBookkeepingCountAgainstTheLimit) {
    // Clients asking with long, ever new organisation ids: what is kept stays under the limit.
    constexpr std::size_t limit = 256 * 1024;
    ItemListCache cache(limit);
    for (int i = 0; i < 10000; ++i) {
        cache.store(std::string(7 * 1024, 'k') + std::to_string(i), 1, text(13));
        ASSERT_LE(cache.charged_bytes(), limit);
    }
    EXPECT_LE(cache.entries(), limit / (7 * 1024 + 13 + ItemListCache::entry_overhead));
    EXPECT_GT(cache.entries(), 0u);

    // What alone is larger than the limit is not kept; a newer version replaces an older one
    // and an older one never replaces a newer.
    cache.store("big", 1, text(limit));
    EXPECT_EQ(cache.find("big", 1), nullptr);
    cache.store("o", 2, text(10));
    cache.store("o", 1, text(20));
    EXPECT_EQ(cache.find("o", 1), nullptr);
    ASSERT_NE(cache.find("o", 2), nullptr);
    EXPECT_EQ(cache.find("o", 2)->size(), 10u);
    cache.forget("o");
    EXPECT_EQ(cache.find("o", 2), nullptr);

    ItemListCache none(0);
    none.store("o", 1, text(1));
    EXPECT_EQ(none.entries(), 0u);
}

}  // namespace
