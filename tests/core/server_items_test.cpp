#include "core/org/server_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/core/arriving_in_pieces.h"

namespace {

struct ItemsReading {
    ServerItemsRead outcome;
    ItemList items;
    std::string error;
};

ItemsReading read_items(const std::string& body, const std::string& keyword,
                        std::size_t range_bytes, bool arriving) {
    ItemsReading reading;
    if (arriving) {
        ArrivingInPieces pieces(body, {5, 300, 1});
        reading.outcome =
            read_server_items(pieces, "org", keyword, reading.items, reading.error, range_bytes);
    } else {
        reading.outcome =
            read_server_items(body, "org", keyword, reading.items, reading.error, range_bytes);
    }
    return reading;
}

// Items of every shape an answer may hold, over and over: other organisations, elements that
// are not objects, members of every kind (arrays and objects shown as JSON), a name given
// twice, a member of another kind than the items before, more members than those before.
std::string items_array(int count) {
    std::string text = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += ", ";
        const std::string id = std::to_string(i);
        switch (i % 6) {
            case 0:
                text += "{\"id\": " + id + ", \"name\": \"ボルト " + id +
                        "\", \"quantity\": 3, \"price\": 1.25, \"organization_id\": \"org\"}";
                break;
            case 1:
                text += "{\"id\": \"" + id + "\", \"name\": \"\\u7bb1\", \"a\": [1, {\"b\": []}]," +
                        " \"o\": {\"k\": 2.5}, \"organization_id\": \"org\", \"extra\": null}";
                break;
            case 2:
                text += "{\"id\": " + id + ", \"organization_id\": \"other\"}";
                break;
            case 3:
                text += "[\"org\"], 7, \"org\", null";
                break;
            case 4:
                text += "{\"id\": " + id + ", \"name\": \"ナット\", \"name\": \"ねじ " + id +
                        "\", \"price\": 1e400, \"organization_id\": \"org\"}";
                break;
            default:
                text += "{\"organization_id\": \"org\", \"id\": 18446744073709551615, \"t\": true}";
                break;
        }
    }
    return text + "]";
}

// Read in ranges on other threads, a long answer gives the list and the error it gives read in
// one: the items in order, the last items member counting, the keyword applied.
TEST(ServerItems, ALongAnswerReadInRangesReadsAsInOne) {
    const std::string items = items_array(600);
    const std::string cases[] = {
        "{\"items\": " + items + "}",
        "{\"items\": " + items_array(300) + ", \"count\": 3, \"items\": " + items + "}",
        "{\"other\": " + items + ", \"items\": " + items + "}",
        "{\"items\": " + items.substr(0, items.size() / 2) + "]}",
        "{\"items\": " + items.substr(0, items.size() / 2),
        "{\"items\": " + items + "} x",
    };
    for (const std::string& body : cases) {
        for (const std::string keyword : {"", "ねじ", "12"}) {
            SCOPED_TRACE(body.substr(0, 60) + "... keyword " + keyword);
            const ItemsReading one = read_items(body, keyword, 0, false);
            for (const std::size_t range_bytes : {1, 100, 5000}) {
                for (const bool arriving : {false, true}) {
                    const ItemsReading ranged = read_items(body, keyword, range_bytes, arriving);
                    EXPECT_EQ(ranged.outcome, one.outcome);
                    EXPECT_EQ(ranged.error, one.error);
                    EXPECT_EQ(ranged.items, one.items);
                }
            }
        }
    }
    const ItemsReading all = read_items(cases[0], "", 0, false);
    ASSERT_EQ(all.items.size(), 400u);
    EXPECT_EQ(all.items[0],
              (Item{std::string("1"), std::string("箱"), std::string("[1, {\"b\": []}]"),
                    std::string("{\"k\": 2.5}"), std::string("org"), std::string("null")}));
}

}  // namespace
