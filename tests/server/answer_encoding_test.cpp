#include <gtest/gtest.h>

#include <map>
#include <string>

#include "server/decoded_body.h"
#include "server/https_exchange.h"
#include "support/core/server_process.h"

// get_items answers over the wire, as the server negotiates their coding.

namespace {

// A sync_items body adding count items to the organisation, and the get_items answer it makes
// in a fresh store, with ids from first_id.
struct Items {
    std::string sync;
    std::string answer;
};

Items items(const std::string& organization, int count, int first_id, const std::string& label) {
    Items made{R"({"organization_id": ")" + organization + R"(", "items": [)", R"({"items": [)"};
    for (int i = 0; i < count; ++i) {
        const std::string name = label + "-" + std::to_string(i);
        const std::string sep = i > 0 ? ", " : "";
        made.sync += sep + R"({"name": ")" + name + R"(", "quantity": 3, "price": 1.5, )" +
                     R"("organization_id": ")" + organization + R"("})";
        made.answer += sep + R"({"id": )" + std::to_string(first_id + i) + R"(, "name": ")" + name +
                       R"(", "quantity": 3, "price": 1.5, "organization_id": ")" + organization +
                       R"("})";
    }
    made.sync += "]}";
    made.answer += "]}";
    return made;
}

WireAnswer get_items(const ServerProcess& server, const std::string& organization,
                     const std::string& extra_headers = {}) {
    return exchange(server.port(), server.ca_file(),
                    request_bytes("GET", "/inventory/get_items?organization_id=" + organization, {},
                                  extra_headers));
}

void add(const ServerProcess& server, const Items& added) {
    ASSERT_EQ(exchange(server.port(), server.ca_file(),
                       request_bytes("POST", "/inventory/sync_items", added.sync))
                  .body,
              R"({"success": true})");
}

std::string content_encoding(const WireAnswer& answer) {
    const auto found = answer.headers.find("content-encoding");
    return found == answer.headers.end() ? "" : found->second;
}

TEST(AnswerEncodingTest, ItemsComeInTheCodingTheRequestAcceptsAndReadTheSame) {
    ServerProcess server;
    const Items added = items("o", 40, 1, "item");
    add(server, added);

    // Without Accept-Encoding: the text itself, with exactly the fields it always had.
    const WireAnswer plain = get_items(server, "o");
    EXPECT_EQ(plain.status, 200);
    EXPECT_EQ(plain.body, added.answer);
    EXPECT_EQ(plain.headers, (std::map<std::string, std::string>{
                                 {"content-type", "application/json"},
                                 {"cache-control", "no-store"},
                                 {"connection", "close"},
                                 {"content-length", std::to_string(added.answer.size())}}));

    const struct {
        std::string accept_encoding;
        std::string coding;
    } cases[] = {
        {"deflate, gzip, br, zstd", "zstd"},
        {"gzip", "gzip"},
        {"gzip;q=1, zstd;q=0.5", "gzip"},
        {"*", "zstd"},
        {"zstd;q=0, gzip;q=0", ""},
        {"identity", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        const WireAnswer answer =
            get_items(server, "o", "Accept-Encoding: " + c.accept_encoding + "\r\n");
        EXPECT_EQ(answer.status, 200) << c.accept_encoding;
        EXPECT_EQ(content_encoding(answer), c.coding) << c.accept_encoding;
        EXPECT_EQ(answer.headers.at("vary"), "Accept-Encoding") << c.accept_encoding;
        EXPECT_EQ(answer.headers.at("content-length"), std::to_string(answer.body.size()));
        EXPECT_EQ(decoded_body(answer.body, c.coding), added.answer) << c.accept_encoding;
        if (!c.coding.empty()) {
            EXPECT_LT(answer.body.size(), added.answer.size()) << c.accept_encoding;
        }
    }
    // Two fields read as one list; the second names the preferred coding.
    const WireAnswer two_fields =
        get_items(server, "o", "Accept-Encoding: br\r\nAccept-Encoding: gzip\r\n");
    EXPECT_EQ(content_encoding(two_fields), "gzip");

    // Nothing but the item lists is compressed: not the user document, nor a refusal.
    const WireAnswer users = exchange(
        server.port(), server.ca_file(),
        request_bytes("GET", "/inventory/users.json", {}, "Accept-Encoding: zstd, gzip\r\n"));
    EXPECT_EQ(users.body, "{}");
    EXPECT_EQ(users.headers.count("content-encoding") + users.headers.count("vary"), 0u);
    const WireAnswer refused = get_items(server, "", "Accept-Encoding: zstd\r\n");
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(refused.headers.count("content-encoding") + refused.headers.count("vary"), 0u);

    // With compression off the answer does not depend on the request.
    server.restart({"--compression", "off"});
    const WireAnswer off = get_items(server, "o", "Accept-Encoding: zstd, gzip\r\n");
    EXPECT_EQ(off.body, added.answer);
    EXPECT_EQ(off.headers.count("content-encoding") + off.headers.count("vary"), 0u);
}

TEST(AnswerEncodingTest, CompressedAnswerKeptForAVersionIsNeverServedForAnother) {
    // Two servers on one data file: a change through either is seen through both, in every
    // coding, although each keeps its compressed answers.
    ServerProcess first;
    ServerProcess second({"--data", first.data_file()}, &first.certificates());
    const Items old = items("o", 20, 1, "old");
    add(first, old);
    for (const char* coding : {"zstd", "gzip"}) {
        const std::string header = std::string("Accept-Encoding: ") + coding + "\r\n";
        for (const ServerProcess* server : {&first, &second})
            ASSERT_EQ(decoded_body(get_items(*server, "o", header).body, coding), old.answer);
    }
    const Items more = items("o", 5, 21, "new");
    add(second, more);
    // Both lists in one: the old items, then the new.
    const std::string both = old.answer.substr(0, old.answer.size() - 2) + ", " +
                             more.answer.substr(std::string(R"({"items": [)").size());
    for (const char* coding : {"zstd", "gzip"}) {
        const std::string header = std::string("Accept-Encoding: ") + coding + "\r\n";
        for (const ServerProcess* server : {&first, &second}) {
            const WireAnswer answer = get_items(*server, "o", header);
            EXPECT_EQ(content_encoding(answer), coding);
            EXPECT_EQ(decoded_body(answer.body, coding), both) << coding;
        }
    }
}

}  // namespace
