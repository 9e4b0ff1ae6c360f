#include "router.h"

#include <gtest/gtest.h>

#include "support/core/work_dir.h"

namespace {

using namespace std::string_literals;

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

std::string user_json(const std::string& name, const std::string& hash,
                      const std::string& organization = "null") {
    return "\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" + hash +
           "\", \"organization_id\": " + organization + "}";
}

class RouterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        pool_ = SqlitePool::open(dir_.file("server.db"), error);
        ASSERT_TRUE(pool_) << error;
        items_ = std::make_unique<ItemStore>(*pool_);
        users_ = std::make_unique<UserStore>(*pool_);
        router_ = std::make_unique<Router>("/inventory/", *items_, *users_);
    }

    JsonResponse get(const std::string& target) const {
        return router_->handle({"GET", target, ""});
    }
    JsonResponse post(const std::string& target, const std::string& body) const {
        return router_->handle({"POST", target, body});
    }
    std::string items_of(const std::string& organization) const {
        return get("/inventory/get_items?organization_id=" + organization).body();
    }
    void sync(const std::string& organization, const std::string& records) const {
        const JsonResponse answer =
            post("/inventory/sync_items",
                 R"({"organization_id": ")" + organization + R"(", "items": [)" + records + "]}");
        ASSERT_EQ(answer.body(), R"({"success": true})");
    }

    WorkDir dir_;
    std::unique_ptr<SqlitePool> pool_;
    std::unique_ptr<ItemStore> items_;
    std::unique_ptr<UserStore> users_;
    std::unique_ptr<Router> router_;
};

TEST_F(RouterTest, ItemsComeBackPerOrganisationInIdOrderWithFloatPrices) {
    sync("a b", R"({"name": "ペン", "quantity": 3, "price": 5, "organization_id": "a b"})");
    sync("other", R"({"name": "x", "quantity": 1, "price": 1.0, "organization_id": "other"})");
    sync("a b", R"({"name": "紙", "quantity": 0, "price": 0.1, "organization_id": "a b"},)"
                R"({"id": 1, "name": "ペン", "quantity": 4, "price": 1e20})");
    EXPECT_EQ(items_of("a%20b"),
              R"({"items": [{"id": 1, "name": "\u30da\u30f3", "quantity": 4, "price": 1e+20, )"
              R"("organization_id": "a b"}, {"id": 3, "name": "\u7d19", "quantity": 0, )"
              R"("price": 0.1, "organization_id": "a b"}]})");
    EXPECT_EQ(items_of("nobody"), R"({"items": []})");

    // Ids are never reused, even after the highest one goes.
    sync("a b", R"({"id": 3})");
    sync("a b", R"({"name": "n", "quantity": 1, "price": 2.5, "organization_id": "a b"})");
    EXPECT_NE(items_of("a+b").find(R"({"id": 4, "name": "n")"), std::string::npos);
}

TEST_F(RouterTest, AnswersFollowChangesMadeByAnotherServerOnTheSameFile) {
    sync("o", R"({"name": "old", "quantity": 1, "price": 1.0, "organization_id": "o"})");
    const std::string before = items_of("o");
    std::string error;
    std::unique_ptr<SqlitePool> other_pool = SqlitePool::open(dir_.file("server.db"), error);
    ItemStore other_items(*other_pool);
    UserStore other_users(*other_pool);
    const Router other("/inventory/", other_items, other_users);
    EXPECT_EQ(other.handle({"GET", "/inventory/get_items?organization_id=o", ""}).body(), before);

    sync("o", R"({"id": 1, "name": "new", "quantity": 1, "price": 1.0})");
    EXPECT_EQ(other.handle({"GET", "/inventory/get_items?organization_id=o", ""}).body(),
              R"({"items": [{"id": 1, "name": "new", "quantity": 1, "price": 1.0, )"
              R"("organization_id": "o"}]})");
}

TEST_F(RouterTest, RefusedSyncChangesNothingAtAll) {
    sync("mine", R"({"name": "own", "quantity": 1, "price": 1.0, "organization_id": "mine"})");
    sync("theirs",
         R"({"name": "their", "quantity": 2, "price": 2.0, "organization_id": "theirs"})");
    const std::string mine = items_of("mine");
    const std::string theirs = items_of("theirs");
    // Each request first changes an item of its own, so a refusal must undo that as well.
    const std::string own_update = R"({"id": 1, "name": "changed", "quantity": 9, "price": 9.0}, )";
    const struct {
        std::string records;
        std::string error;
    } cases[] = {
        {own_update + R"({"id": 2, "name": "taken", "quantity": 0, "price": 0.0})",
         "item 2 is not an item of the organisation"},
        {own_update + R"({"id": 2})", "item 2 is not an item of the organisation"},
        {own_update + R"({"id": 77})", "item 77 is not an item of the organisation"},
        {own_update + R"({"name": "n", "quantity": 1, "price": 1.0, "organization_id": "theirs"})",
         "an added item must belong to the organisation"},
        {R"({"id": 1}, {"id": 1})", "item 1 is not an item of the organisation"},
    };
    for (const auto& c : cases) {
        const JsonResponse answer =
            post("/inventory/sync_items",
                 R"({"organization_id": "mine", "items": [)" + c.records + "]}");
        EXPECT_EQ(answer.status, 200) << c.records;
        EXPECT_EQ(answer.body(), R"({"success": false, "error": ")" + c.error + "\"}") << c.records;
        EXPECT_EQ(items_of("mine"), mine) << c.records;
        EXPECT_EQ(items_of("theirs"), theirs) << c.records;
    }
}

TEST_F(RouterTest, UserDocumentOnlyGrowsAndKeepsItsOrder) {
    EXPECT_EQ(get("/inventory/users.json").body(), "{}");
    const std::string first = "{" + user_json("zed", hash_a, "\"org\"") + "}";
    EXPECT_EQ(post("/inventory/users.json", first).body(), R"({"success": true})");

    // Two posts made from the same older document: the second leaves out the first's new
    // member, which stays.
    EXPECT_EQ(post("/inventory/users.json", "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                                user_json("amy", hash_b) + "}")
                  .body(),
              R"({"success": true})");
    EXPECT_EQ(post("/inventory/users.json", "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                                user_json("bob", hash_a) + "}")
                  .body(),
              R"({"success": true})");
    const std::string document = "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                 user_json("amy", hash_b) + ", " + user_json("bob", hash_a) + "}";
    EXPECT_EQ(get("/inventory/users.json").body(), document);

    // Changing a stored member refuses the whole post, its new member too.
    const std::string changes[] = {user_json("amy", hash_a), user_json("amy", hash_b, "\"org\"")};
    for (const std::string& changed : changes) {
        const JsonResponse answer =
            post("/inventory/users.json", "{" + user_json("new", hash_a) + ", " + changed + "}");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body(),
                  R"({"success": false, "error": "user amy already exists with other values"})");
        EXPECT_EQ(get("/inventory/users.json").body(), document);
    }
}

TEST_F(RouterTest, DocumentsThatAreNotJsonAreRefusedWith400) {
    EXPECT_EQ(post("/inventory/users.json", "{\"a\": ").status, 400);
    EXPECT_EQ(post("/inventory/sync_items", "").status, 400);
    EXPECT_EQ(post("/inventory/sync_items", "").body(),
              R"({"success": false, "error": "the body is not valid JSON"})");
    EXPECT_EQ(
        get("/inventory/get_items").body(),
        R"({"success": false, "error": "one non-empty organization_id query parameter is required"})");
}

// One value for one name: a request that names a member twice, or carries anything after its
// document, acts on nothing.
TEST_F(RouterTest, RepeatedNamesAndBytesAfterTheDocumentAre400AndChangeNothing) {
    sync("A", R"({"name": "a", "quantity": 1, "price": 1.0, "organization_id": "A"})");
    sync("B", R"({"name": "b", "quantity": 2, "price": 2.0, "organization_id": "B"})");
    ASSERT_EQ(post("/inventory/users.json", "{" + user_json("amy", hash_a) + "}").body(),
              R"({"success": true})");
    const auto store_state = [&] {
        return items_of("A") + items_of("B") + get("/inventory/users.json").body();
    };
    const std::string before = store_state();

    const std::string add_to_a =
        R"("items": [{"name": "new", "quantity": 1, "price": 1.0, "organization_id": "A"}])";
    const std::string sync_body = R"({"organization_id": "A", )" + add_to_a + "}";
    const std::string users_body = "{" + user_json("bob", hash_b) + "}";
    const std::string twice =
        "the body is refused: a member name given twice in one object at byte ";
    const std::string invalid = "the body is not valid JSON";
    const struct {
        std::string target;
        std::string body;
        std::string error;
    } cases[] = {
        {"sync_items", R"({"organization_id": "B", "organization_id": "A", )" + add_to_a + "}",
         twice + "25"},
        {"sync_items", R"({"organization_id": "A", "organization\u005fid": "A", )" + add_to_a + "}",
         twice + "25"},
        {"sync_items",
         R"({"organization_id": "A", "items": [{"id": 1, "id": 1, "name": "x", "quantity": 1, )"
         R"("price": 1.0}]})",
         twice + "45"},
        {"sync_items", sync_body + "\0"s, invalid},
        {"sync_items", sync_body + "\0{\"organization_id\": \"B\"}"s, invalid},
        {"sync_items", sync_body + " " + sync_body, invalid},
        {"users.json", "{" + user_json("bob", hash_b) + ", " + user_json("bob", hash_a) + "}",
         twice + "134"},
        {"users.json",
         R"({"bob": {"username": "bob", "username": "bob", "password": ")" + hash_b +
             R"(", "organization_id": null}})",
         twice + "28"},
        {"users.json", users_body + "\0"s, invalid},
        {"users.json", users_body + "x", invalid},
    };
    for (const auto& c : cases) {
        const JsonResponse answer = post("/inventory/" + c.target, c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.body(), R"({"success": false, "error": ")" + c.error + "\"}") << c.body;
        EXPECT_EQ(store_state(), before) << c.body;
    }

    // White space may follow the document.
    EXPECT_EQ(post("/inventory/sync_items", sync_body + " \r\n\t").body(), R"({"success": true})");
    EXPECT_EQ(post("/inventory/users.json", users_body + "\n").body(), R"({"success": true})");
}

TEST(RouterFileTest, DataFileThatIsNotADatabaseIsRefusedAndKept) {
    WorkDir dir;
    write_bytes(dir.file("notes.txt"), "not a database\n");
    std::string error;
    EXPECT_FALSE(SqlitePool::open(dir.file("notes.txt"), error));
    EXPECT_EQ(error, "file is not a database");
    EXPECT_EQ(read_bytes(dir.file("notes.txt")), "not a database\n");
}

}  // namespace
