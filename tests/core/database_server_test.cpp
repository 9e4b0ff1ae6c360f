#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/accounts/user_manager.h"
#include "core/org/server_items.h"
#include "core/store/database.h"
#include "support/core/compressed_text.h"
#include "support/core/console_capture.h"
#include "support/core/server_process.h"
#include "support/core/test_https_server.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"

namespace {

using namespace std::string_literals;

using Lines = std::vector<std::string>;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

const std::string kReadFailed = "商品データの取得に失敗しました";
const std::string kSyncFailed = "商品データの同期に失敗しました";

class DatabaseServerTest : public ::testing::Test {
  protected:
    void serve_items(const std::string& body, int status = 200) {
        server_.answer("GET", "/inventory/get_items", {status, body, {}});
    }
    void answer_sync(const std::string& body, int status = 200) {
        server_.answer("POST", "/inventory/sync_items", {status, body, {}});
    }
    std::string last_body() const {
        const auto requests = server_.requests();
        return requests.empty() ? std::string() : requests.back().body;
    }

    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestHttpsServer server_{certs_};
    Database db_{"inventory.db", server_.url("/inventory/"), OrgClient(certs_.ca_file)};
};

TEST_F(DatabaseServerTest, KeepsOnlyTheOrganisationsObjectItemsInOrder) {
    serve_items(R"({"items": [
        {"id": 1, "name": "a", "quantity": 2, "price": 1.5, "organization_id": "org"},
        {"id": 2, "name": "b", "quantity": 1, "price": 2.0, "organization_id": "other"},
        "org", 7, null, [1],
        {"id": 3, "name": "c"},
        {"id": 4, "organization_id": 4},
        {"id": 5, "organization_id": "Org"},
        {"organization_id": "org", "id": 6}
    ]})");
    ConsoleCapture console;

    const ItemList items = db_.get_items(std::string("org"));

    const std::vector<Item> expected = {
        {std::int64_t{1}, std::string("a"), std::int64_t{2}, 1.5, std::string("org")},
        {std::string("org"), std::int64_t{6}},
    };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(console.text(), "");
}

TEST_F(DatabaseServerTest, MemberValuesOfEveryJsonKind) {
    serve_items(R"({"items": [{"id": 18446744073709551615, "n": -9223372036854775808,
        "f": 5.0, "s": "\u7bb1", "t": true, "u": false, "z": null,
        "a": [1, "x"], "o": {"k": 2.5}, "organization_id": "org"}]})");

    const ItemList items = db_.get_items(std::string("org"));

    const Item expected = {std::string("18446744073709551615"),
                           std::numeric_limits<std::int64_t>::min(),
                           5.0,
                           std::string("箱"),
                           std::string("true"),
                           std::string("false"),
                           std::string("null"),
                           std::string("[1, \"x\"]"),
                           std::string("{\"k\": 2.5}"),
                           std::string("org")};
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], expected);
}

TEST_F(DatabaseServerTest, NumbersBeyondTheirRangesAndNamesGivenTwice) {
    serve_items(R"({"items": [{"organization_id": "org", "name": "lost"}],
        "items": [{"id": 100000000000000000000, "n": -100000000000000000000, "p": 1e400,
                   "q": -1e400, "a": [1e400, 100000000000000000000], "id": 7,
                   "organization_id": "org"},
                  {"id": 8, "organization_id": "org", "organization_id": "other"}]})");
    ConsoleCapture console;

    const ItemList items = db_.get_items(std::string("org"));

    // The last "items" counts; a name given twice keeps its first place and its last value.
    const double infinity = std::numeric_limits<double>::infinity();
    const Item expected = {
        std::int64_t{7}, std::string("-100000000000000000000"),       infinity,
        -infinity,       std::string("[inf, 100000000000000000000]"), std::string("org")};
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], expected);
    EXPECT_EQ(console.text(), "");

    serve_items(R"({"items": [{"id": 100000000000000000000, "organization_id": "org"}]})");
    EXPECT_EQ(db_.get_items(std::string("org")),
              ItemList({{std::string("100000000000000000000"), std::string("org")}}));
}

TEST_F(DatabaseServerTest, OnlyTheAnswersOwnItemsAreRead) {
    const std::vector<Item> one = {{std::int64_t{1}, std::string("org")}};
    const struct {
        const char* body;
        std::vector<Item> expected;
    } cases[] = {
        // Other members around the items, nested or not, are passed over.
        {R"({"x": {"items": [{"id": 9, "organization_id": "org"}]}, "y": [[{}]],
             "items": [{"id": 1, "organization_id": "org"}], "z": {"a": [1, {"b": 2}]}})",
         one},
        // Only objects directly in the array are items; what they hold stays with them.
        {R"({"items": [[{"id": 9, "organization_id": "org"}], {"id": 1, "organization_id": "org"},
             {"id": 2, "sub": {"organization_id": "org"}}]})",
         one},
        {R"({"items": [{"id": 1, "organization_id": "org", "deep": [[[{"organization_id": 5}]]]}]})",
         {{std::int64_t{1}, std::string("org"), std::string("[[[{\"organization_id\": 5}]]]")}}},
        // A name or organisation that is not a string is no name or organisation.
        {R"({"items": [{"id": 1, "organization_id": "org"}, {"id": 3, "organization_id": null},
             {"id": 4, "organization_id": ["org"]}]})",
         one},
    };
    for (const auto& c : cases) {
        serve_items(c.body);
        EXPECT_EQ(db_.get_items(std::string("org")), c.expected) << c.body;
    }
}

TEST_F(DatabaseServerTest, OrganisationIdIsSentAsOneQueryValue) {
    serve_items("{}");

    EXPECT_TRUE(db_.get_items(std::string("a b&c=組")).empty());

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/inventory/get_items?organization_id=a%20b%26c%3D%E7%B5%84");
}

TEST_F(DatabaseServerTest, ReadAnswersThatYieldNothing) {
    struct Case {
        int status;
        std::string body;
        std::string line;  // "" for no line
    };
    const Case cases[] = {
        {200, "{}", ""},
        {200, "{\"items\": []}", ""},
        {201, "{\"items\": [{\"organization_id\": \"org\"}]}", kReadFailed},
        {500, "{}", kReadFailed},
        {200, "[]", kReadFailed},
        {200, "{\"items\": null}", kReadFailed},
        {200, "{\"items\": {\"organization_id\": \"org\"}}", kReadFailed},
    };
    for (const Case& c : cases) {
        serve_items(c.body, c.status);
        ConsoleCapture console;
        EXPECT_TRUE(db_.get_items(std::string("org")).empty()) << c.body;
        EXPECT_EQ(console.lines(), c.line.empty() ? Lines{} : Lines{c.line}) << c.body;
    }
}

TEST_F(DatabaseServerTest, UnreadableReadAnswerIsAConnectionError) {
    // Nesting this deep would exhaust the stack when the value is shown as text.
    const std::string deep =
        "{\"items\": [{\"organization_id\": \"org\", \"a\": " + std::string(100000, '[') +
        std::string(100000, ']') + "}]}";
    for (const std::string& body : {std::string("<html>"), deep}) {
        serve_items(body);
        ConsoleCapture console;

        EXPECT_TRUE(db_.get_items(std::string("org")).empty());

        const Lines lines = console.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(starts_with(lines[0], "サーバー接続エラー: ") && lines[0].size() > 30)
            << lines[0];
    }
}

TEST_F(DatabaseServerTest, AnAnswerWithMoreAfterItsJsonIsAConnectionError) {
    serve_items("{\"items\": [{\"organization_id\": \"org\"}]}\0{\"items\": []}"s);
    ConsoleCapture console;
    EXPECT_TRUE(db_.get_items(std::string("org")).empty());
    EXPECT_EQ(console.lines(), Lines{"サーバー接続エラー: bytes after the JSON value at byte 39"});
}

// Neither the client certificate nor a change record goes anywhere but to the server called.
TEST_F(DatabaseServerTest, ARedirectToAnotherOriginSendsNothingThere) {
    TestHttpsServer other{certs_};
    other.answer("GET", "/inventory/get_items", {200, "{\"items\": []}", {}});
    other.answer("POST", "/inventory/sync_items", {200, "{\"success\": true}", {}});
    const std::string port = std::to_string(server_.port());
    const struct {
        std::string location;
        std::string origin;
    } cases[] = {
        {"https://localhost:" + port + "/inventory/get_items", "https://localhost:" + port},
        {other.url("/inventory/get_items"), "https://127.0.0.1:" + std::to_string(other.port())},
        {"https://localhost:" + std::to_string(other.port()) + "/x",
         "https://localhost:" + std::to_string(other.port())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        server_.answer("GET", "/inventory/get_items", {307, "", {{"Location", c.location}}});
        server_.answer("POST", "/inventory/sync_items", {307, "", {{"Location", c.location}}});
        server_.clear_requests();
        ConsoleCapture console;
        EXPECT_TRUE(db_.get_items(std::string("org")).empty());
        EXPECT_FALSE(db_.add_item("secret", 1, 1.5, std::string("org")));
        const std::string line =
            "サーバー接続エラー: サーバーが別の接続先への転送を求めたため中止しました（" +
            c.origin + "）";
        EXPECT_EQ(console.lines(), (Lines{line, line}));
        EXPECT_EQ(server_.requests().size(), 2u);
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(DatabaseServerTest, RedirectedReadUsesTheFinalAnswer) {
    server_.answer("GET", "/inventory/get_items", {302, "", {{"Location", "/moved/get_items"}}});
    server_.answer("GET", "/moved/get_items",
                   {200, "{\"items\": [{\"organization_id\": \"org\"}]}", {}});

    EXPECT_EQ(db_.get_items(std::string("org")), std::vector<Item>{{std::string("org")}});
}

TEST_F(DatabaseServerTest, SearchFiltersTheOrganisationsItemsByNameOrId) {
    serve_items(R"({"items": [
        {"id": 1, "name": "Red Box", "organization_id": "org"},
        {"id": 12, "name": "pen", "organization_id": "org"},
        {"id": 2, "name": "boxer", "organization_id": "other"},
        {"id": "3", "name": "lid", "organization_id": "org"},
        {"id": 4, "name": 12, "organization_id": "org"}
    ]})");

    auto ids = [&](const std::string& keyword) {
        std::vector<ItemValue> found;
        for (const Item& item : db_.search_items(keyword, std::string("org")))
            found.push_back(item[0]);
        return found;
    };
    EXPECT_EQ(ids("BOX"), (std::vector<ItemValue>{std::int64_t{1}}));
    EXPECT_EQ(ids("12"), (std::vector<ItemValue>{std::int64_t{12}}));
    EXPECT_EQ(ids("\uff11\uff12 "), (std::vector<ItemValue>{std::int64_t{12}}));
    EXPECT_EQ(ids("3"), (std::vector<ItemValue>{}));
    EXPECT_EQ(ids(""), (std::vector<ItemValue>{std::int64_t{1}, std::int64_t{12}, std::string("3"),
                                               std::int64_t{4}}));
}

TEST_F(DatabaseServerTest, ChangeRecordsAreSentInTheirExactLayout) {
    answer_sync("{\"success\": true}");
    ConsoleCapture console;

    EXPECT_TRUE(db_.add_item("箱 \"A\"", 3, 5, std::string("組織")));
    EXPECT_EQ(last_body(),
              "{\"organization_id\": \"\\u7d44\\u7e54\", \"items\": [{\"name\": \"\\u7bb1 "
              "\\\"A\\\"\", \"quantity\": 3, \"price\": 5.0, \"organization_id\": "
              "\"\\u7d44\\u7e54\"}]}");

    EXPECT_TRUE(db_.update_item(7, "pen", -2, 0.1, std::string("org")));
    EXPECT_EQ(last_body(),
              "{\"organization_id\": \"org\", \"items\": [{\"id\": 7, \"name\": "
              "\"pen\", \"quantity\": -2, \"price\": 0.1}]}");

    EXPECT_TRUE(db_.delete_item(9, std::string("org")));
    EXPECT_EQ(last_body(), "{\"organization_id\": \"org\", \"items\": [{\"id\": 9}]}");

    for (const auto& request : server_.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/inventory/sync_items");
        EXPECT_EQ(request.header("Content-Type"), "application/json");
    }
    EXPECT_EQ(console.text(), "");
    EXPECT_TRUE(db_.get_items().empty()) << "nothing reaches the local table";
}

TEST_F(DatabaseServerTest, SyncAnswers) {
    struct Case {
        int status;
        std::string body;
        bool synced;
    };
    const Case cases[] = {
        {200, "{\"success\": true}", true},
        {200, "{\"success\": 1, \"x\": 0}", true},
        {200, "{\"success\": \"no\"}", true},
        {200, "{\"success\": [0]}", true},
        {200, "{\"success\": {\"a\": false}}", true},
        {201, "{\"success\": true}", false},
        {500, "not even json", false},
        {200, "{\"success\": false}", false},
        {200, "{}", false},
        {200, "{\"success\": 0}", false},
        {200, "{\"success\": 0.0}", false},
        {200, "{\"success\": \"\"}", false},
        {200, "{\"success\": []}", false},
        {200, "{\"success\": {}}", false},
        {200, "{\"success\": null}", false},
        {200, "[{\"success\": true}]", false},
        {200, "true", false},
    };
    for (const Case& c : cases) {
        answer_sync(c.body, c.status);
        ConsoleCapture console;
        EXPECT_EQ(db_.delete_item(1, std::string("org")), c.synced) << c.status << " " << c.body;
        EXPECT_EQ(console.lines(), c.synced ? Lines{} : Lines{kSyncFailed})
            << c.status << " " << c.body;
    }
}

TEST_F(DatabaseServerTest, NonJsonSyncAnswerIsAConnectionError) {
    for (const std::string body : {"", "OK"}) {
        answer_sync(body);
        ConsoleCapture console;
        EXPECT_FALSE(db_.delete_item(1, std::string("org")));
        const Lines lines = console.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(starts_with(lines[0], "サーバー接続エラー: ") && lines[0].size() > 30)
            << lines[0];
    }
}

TEST_F(DatabaseServerTest, NonFinitePriceIsRefusedBeforeAnythingIsSent) {
    answer_sync("{\"success\": true}");
    for (const double price : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        ConsoleCapture console;
        EXPECT_FALSE(db_.add_item("a", 1, price, std::string("org")));
        EXPECT_FALSE(db_.update_item(1, "a", 1, price, std::string("org")));
        EXPECT_EQ(console.lines(), (Lines{kSyncFailed, kSyncFailed}));
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DatabaseServerTest, ARefusedOrganisationIsNamedAfterTheLine) {
    serve_items("{\"error\": \"forbidden\"}", 403);
    answer_sync("{\"error\": \"forbidden\"}", 403);
    ConsoleCapture console;

    EXPECT_TRUE(db_.get_items(std::string("組織B")).empty());
    EXPECT_FALSE(db_.delete_item(1, std::string("組織B")));

    const std::string refused = "この端末の証明書では組織 組織B を操作できません";
    EXPECT_EQ(console.lines(), (Lines{kReadFailed, refused, kSyncFailed, refused}));
}

TEST_F(DatabaseServerTest, AnAnswerTooLargeToKeepIsTheConnectionError) {
    OrgClientOptions options;
    options.ca_file = certs_.ca_file;
    options.max_answer_bytes = 64;
    Database bounded("inventory.db", server_.url("/inventory/"), OrgClient(options));
    const std::string padding(100, 'x');
    serve_items("{\"items\": [{\"id\": 1, \"name\": \"" + padding +
                "\", \"organization_id\": \"org\"}]}");
    answer_sync("{\"success\": true, \"padding\": \"" + padding + "\"}");
    ConsoleCapture console;

    EXPECT_TRUE(bounded.get_items(std::string("org")).empty());
    EXPECT_FALSE(bounded.delete_item(1, std::string("org")));

    const std::string line = "サーバー接続エラー: サーバーの応答が大きすぎます（上限 512 MiB）";
    EXPECT_EQ(console.lines(), (Lines{line, line}));
    EXPECT_EQ(bounded.last_error(), line);
}

// A server may compress the items (zstd, gzip) or ignore the request for it: the list is the same.
// Long enough that the items are read in ranges on other threads while the answer arrives.
TEST_F(DatabaseServerTest, ItemsReadTheSameCompressedOrNot) {
    std::string answer = "{\"items\": [";
    for (int i = 1; i <= 6000; ++i)
        answer += std::string(i > 1 ? ", " : "") + "{\"id\": " + std::to_string(i) +
                  ", \"name\": \"\\u7bb1 " + std::to_string(i) +
                  "\", \"quantity\": 3, \"price\": 1.25, \"organization_id\": \"org\"}";
    answer += "]}";
    serve_items(answer);
    const ItemList plain = db_.get_items(std::string("org"));
    ASSERT_GT(answer.size(), 2 * kItemRangeBytes);
    ASSERT_EQ(plain.size(), 6000u);
    EXPECT_EQ(plain[5999], (Item{std::int64_t{6000}, std::string("箱 6000"), std::int64_t{3}, 1.25,
                                 std::string("org")}));
    const struct {
        const char* coding;
        std::string body;
    } compressed[] = {{"zstd", zstd_compressed(answer)}, {"gzip", gzip_compressed(answer)}};
    for (const auto& c : compressed) {
        SCOPED_TRACE(c.coding);
        server_.answer("GET", "/inventory/get_items",
                       {200, c.body, {{"Content-Encoding", c.coding}}});
        ConsoleCapture console;
        EXPECT_EQ(db_.get_items(std::string("org")), plain);
        EXPECT_EQ(console.text(), "");
    }
}

TEST_F(DatabaseServerTest, CompressedItemsInflatingPastTheLimitAreTheConnectionError) {
    OrgClientOptions options;
    options.ca_file = certs_.ca_file;
    options.max_answer_bytes = 1 << 20;
    Database bounded("inventory.db", server_.url("/inventory/"), OrgClient(options));
    const std::string item =
        "{\"id\": 1, \"name\": \"a\", \"quantity\": 1, \"price\": 1.0, \"organization_id\": "
        "\"org\"}, ";
    const std::size_t copies = (4 << 20) / item.size();
    const struct {
        const char* coding;
        std::string body;
    } bombs[] = {{"zstd", zstd_compressed(item, copies, "{\"items\": [")},
                 {"gzip", gzip_compressed(item, copies, "{\"items\": [")}};
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.coding);
        server_.answer("GET", "/inventory/get_items",
                       {200, bomb.body, {{"Content-Encoding", bomb.coding}}});
        ConsoleCapture console;

        EXPECT_TRUE(bounded.get_items(std::string("org")).empty());

        EXPECT_EQ(console.lines(),
                  Lines{"サーバー接続エラー: サーバーの応答が大きすぎます（上限 512 MiB）"});
    }
}

// The items may come compressed; the user document, which holds password hashes beside names
// anyone can choose, is asked for as it is, its request unchanged.
TEST_F(DatabaseServerTest, OnlyTheItemsRequestAsksForACompressedAnswer) {
    serve_items("{\"items\": []}");
    server_.answer("GET", "/inventory/users.json", {200, "{}", {}});
    UserManager users(server_.url("/inventory/"), OrgClient(certs_.ca_file));

    db_.get_items(std::string("org"));
    users.login_user("a", "b", std::string("org"));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/inventory/users.json");
    EXPECT_EQ(requests[1].header("Accept-Encoding"), "");
    auto items_headers = requests[0].headers;
    const auto coding = std::find_if(items_headers.begin(), items_headers.end(),
                                     [](const auto& h) { return h.first == "Accept-Encoding"; });
    ASSERT_NE(coding, items_headers.end());
    EXPECT_NE(coding->second.find("zstd"), std::string::npos) << coding->second;
    EXPECT_NE(coding->second.find("gzip"), std::string::npos) << coding->second;
    items_headers.erase(coding);
    EXPECT_EQ(items_headers, requests[1].headers);
}

TEST(DatabaseServerCertificate, WithoutOneTheLineIsFollowedByWhereItGoes) {
    WorkDir dir;
    const TestCertificates certs = make_test_certificates(dir.path());
    TestClientCa ca(dir.file("ca"));
    TestHttpsServer server(certs, {ca.ca_file(), {}, false});
    OrgClientOptions options;
    options.ca_file = certs.ca_file;
    options.certificate_dir = dir.file("config/inventory");
    Database db("inventory.db", server.url("/inventory/"), OrgClient(options));
    ConsoleCapture console;

    EXPECT_TRUE(db.get_items(std::string("A")).empty());
    EXPECT_FALSE(db.add_item("a", 1, 1.0, std::string("A")));

    const Lines lines = console.lines();
    ASSERT_EQ(lines.size(), 4u) << console.text();
    const std::string missing = "クライアント証明書がありません: " + options.certificate_dir +
                                " に client.crt と client.key を置いてください";
    for (const std::size_t at : {0u, 2u}) {
        EXPECT_TRUE(starts_with(lines[at], "サーバー接続エラー: ") && lines[at].size() > 30)
            << lines[at];
        EXPECT_EQ(lines[at + 1], missing);
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(DatabaseServerTransport, UnreachableServerGivesAnEmptyTableAndFailedChanges) {
    WorkDir dir;
    Database db("inventory.db",
                "https://127.0.0.1:" + std::to_string(unused_port()) + "/inventory/", OrgClient());
    const std::string expected = "サーバー接続エラー: Couldn't connect to server";
    ConsoleCapture console;

    EXPECT_TRUE(db.get_items(std::string("org")).empty());
    EXPECT_FALSE(db.add_item("a", 1, 1.0, std::string("org")));
    EXPECT_FALSE(db.update_item(1, "a", 1, 1.0, std::string("org")));
    EXPECT_FALSE(db.delete_item(1, std::string("org")));

    const Lines lines = console.lines();
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines) EXPECT_TRUE(starts_with(line, expected)) << line;
}

class DatabaseRealServerTest : public ::testing::Test {
  protected:
    WorkDir dir_;
    ServerProcess server_;
    Database db_{"inventory.db", server_.base_url(), OrgClient(server_.ca_file())};
};

TEST_F(DatabaseRealServerTest, AddEditDeleteRoundTrip) {
    const std::string org = "組織 A&B";
    ConsoleCapture console;

    ASSERT_TRUE(db_.add_item("箱", 3, 5, org));
    const ItemList items = db_.get_items(org);
    ASSERT_EQ(items.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<std::int64_t>(items[0][0]));
    const std::int64_t id = std::get<std::int64_t>(items[0][0]);
    EXPECT_EQ(items[0], Item({id, std::string("箱"), std::int64_t{3}, 5.0, org}));

    ASSERT_TRUE(db_.update_item(id, "大箱", -1, 0.1, org));
    EXPECT_EQ(db_.get_items(org),
              std::vector<Item>({{id, std::string("大箱"), std::int64_t{-1}, 0.1, org}}));
    EXPECT_EQ(db_.search_items("大", org).size(), 1u);
    EXPECT_EQ(db_.search_items(std::to_string(id), org).size(), 1u);
    EXPECT_TRUE(db_.search_items("小", org).empty());

    ASSERT_TRUE(db_.delete_item(id, org));
    EXPECT_TRUE(db_.get_items(org).empty());
    EXPECT_EQ(console.text(), "");
    EXPECT_TRUE(db_.get_items().empty()) << "nothing reaches the local table";
}

TEST_F(DatabaseRealServerTest, OrganisationsItemsAreKeptApart) {
    ASSERT_TRUE(db_.add_item("pen", 1, 1.0, std::string("north")));
    ASSERT_TRUE(db_.add_item("ink", 2, 2.0, std::string("south")));
    ASSERT_TRUE(db_.add_item("cap", 3, 3.0, std::string("north")));

    auto names = [&](const std::string& org) {
        std::vector<std::string> found;
        for (const Item& item : db_.get_items(org)) found.push_back(std::get<std::string>(item[1]));
        return found;
    };
    EXPECT_EQ(names("north"), (std::vector<std::string>{"pen", "cap"}));
    EXPECT_EQ(names("south"), (std::vector<std::string>{"ink"}));
    EXPECT_TRUE(names("North").empty());

    // Another organisation cannot change or remove them.
    const auto north = db_.get_items(std::string("north"));
    const std::int64_t pen = std::get<std::int64_t>(north[0][0]);
    ConsoleCapture console;
    EXPECT_FALSE(db_.update_item(pen, "mine", 1, 1.0, std::string("south")));
    EXPECT_FALSE(db_.delete_item(pen, std::string("south")));
    EXPECT_EQ(console.lines(), (Lines{kSyncFailed, kSyncFailed}));
    EXPECT_EQ(names("north"), (std::vector<std::string>{"pen", "cap"}));
}

}  // namespace
