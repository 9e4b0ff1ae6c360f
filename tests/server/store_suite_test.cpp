#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "service/router.h"
#include "store/store_copy.h"
#include "store_opening.h"
#include "support/core/sql_script.h"
#include "support/core/work_dir.h"
#include "support/server/store_engines.h"
#include "support/server/test_postgres.h"

// The store's behaviour through the router, the same on both engines: each test runs once on
// an SQLite file and once on a PostgreSQL database of the test program's own cluster.

namespace {

using namespace std::string_literals;

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');

std::string user_json(const std::string& name, const std::string& hash,
                      const std::string& organization = "null") {
    return "\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" + hash +
           "\", \"organization_id\": " + organization + "}";
}

std::string add_record(const std::string& name, const std::string& organization) {
    return R"({"name": ")" + name + R"(", "quantity": 1, "price": 1.0, "organization_id": ")" +
           organization + R"("})";
}

// One server's view of a store: its engine, rules and router.
struct Instance {
    std::unique_ptr<StoreEngine> engine;
    std::unique_ptr<ItemStore> items;
    std::unique_ptr<UserStore> users;
    std::unique_ptr<Router> router;

    JsonResponse get(const std::string& target) const {
        return answer({"GET", target, "", nullptr, {}, {}, {}});
    }
    JsonResponse post(const std::string& target, const std::string& body) const {
        return answer({"POST", target, body, nullptr, {}, {}, {}});
    }
    // The router's answer, whichever thread gives it.
    JsonResponse answer(ServiceRequest request) const {
        std::promise<JsonResponse> answered;
        router->handle(std::move(request),
                       [&answered](JsonResponse response) { answered.set_value(response); });
        return answered.get_future().get();
    }
    std::string items_of(const std::string& organization) const {
        return get("/inventory/get_items?organization_id=" + organization).body();
    }
    std::string sync(const std::string& organization, const std::string& records) const {
        return post("/inventory/sync_items",
                    R"({"organization_id": ")" + organization + R"(", "items": [)" + records + "]}")
            .body();
    }
};

class StoreSuite : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        data_ = new_store(GetParam());
        server_ = instance(data_);
    }

    // The --data of a new, empty store of the engine.
    std::string new_store(Engine engine) {
        if (engine == Engine::Sqlite) return dir_.file("store" + std::to_string(++files_) + ".db");
        TestPostgres& cluster = TestPostgres::instance();
        return cluster.uri(cluster.new_database());
    }

    static std::unique_ptr<StoreEngine> open(const std::string& data, std::string& error,
                                             std::size_t connections = 2) {
        StoreOpening opening;
        opening.connections = connections;
        return open_store(data, opening, error);
    }

    static Instance instance(const std::string& data, std::size_t connections = 2,
                             StoreQuotas quotas = {}, Router::Note note = {}) {
        Instance made;
        std::string error;
        made.engine = open(data, error, connections);
        if (!made.engine) throw std::runtime_error("cannot open the store: " + error);
        made.items = std::make_unique<ItemStore>(*made.engine, quotas);
        made.users = std::make_unique<UserStore>(*made.engine, quotas);
        made.router = std::make_unique<Router>("/inventory/", *made.items, *made.users,
                                               AnswerSettings{}, note);
        return made;
    }

    // Runs SQL on the store behind the server's back.
    void store_sql(const std::string& data, const std::string& statements) {
        if (GetParam() == Engine::Sqlite) return sql(data, statements);
        TestPostgres::instance().sql(data.substr(data.rfind('/') + 1), statements);
    }

    WorkDir dir_;
    int files_ = 0;
    std::string data_;
    Instance server_;
};

INSTANTIATE_TEST_SUITE_P(Engines, StoreSuite, ::testing::Values(Engine::Sqlite, Engine::Postgres),
                         engine_name);

const std::string success = R"({"success": true})";

TEST_P(StoreSuite, ItemsComeBackPerOrganisationInIdOrderWithExactNumbers) {
    EXPECT_EQ(server_.sync("a b", R"({"name": "ペン", "quantity": 3, "price": 5, )"
                                  R"("organization_id": "a b"})"),
              success);
    EXPECT_EQ(server_.sync("other", add_record("x", "other")), success);
    EXPECT_EQ(
        server_.sync("a b",
                     R"({"name": "紙", "quantity": -9223372036854775808, "price": 0.1, )"
                     R"("organization_id": "a b"},)"
                     R"({"id": 1, "name": "ペン", "quantity": 9223372036854775807, )"
                     R"("price": 1e20},)"
                     R"({"name": "x", "quantity": 0, "price": -0.0, "organization_id": "a b"},)"
                     R"({"name": "y", "quantity": 0, "price": 5e-324, "organization_id": "a b"},)"
                     R"({"name": "z", "quantity": 0, "price": 1.7976931348623157e308, )"
                     R"("organization_id": "a b"})"),
        success);
    EXPECT_EQ(
        server_.items_of("a%20b"),
        R"({"items": [{"id": 1, "name": "\u30da\u30f3", "quantity": 9223372036854775807, )"
        R"("price": 1e+20, "organization_id": "a b"}, {"id": 3, "name": "\u7d19", )"
        R"("quantity": -9223372036854775808, "price": 0.1, "organization_id": "a b"}, )"
        R"({"id": 4, "name": "x", "quantity": 0, "price": 0.0, "organization_id": "a b"}, )"
        R"({"id": 5, "name": "y", "quantity": 0, "price": 5e-324, "organization_id": "a b"}, )"
        R"({"id": 6, "name": "z", "quantity": 0, "price": 1.7976931348623157e+308, )"
        R"("organization_id": "a b"}]})");
    EXPECT_EQ(server_.items_of("nobody"), R"({"items": []})");

    // Ids are never reused, even after the highest one goes.
    EXPECT_EQ(server_.sync("a b", R"({"id": 6}, {"id": 5})"), success);
    EXPECT_EQ(server_.sync("a b", add_record("n", "a b")), success);
    EXPECT_NE(server_.items_of("a+b").find(R"({"id": 7, "name": "n")"), std::string::npos);
}

TEST_P(StoreSuite, AnswersFollowChangesMadeByAnotherServerOnTheSameStore) {
    EXPECT_EQ(server_.sync("o", add_record("old", "o")), success);
    const Instance other = instance(data_);
    EXPECT_EQ(other.items_of("o"), server_.items_of("o"));  // both keep the answer now

    EXPECT_EQ(server_.sync("o", R"({"id": 1, "name": "new", "quantity": 1, "price": 1.0})"),
              success);
    EXPECT_EQ(other.items_of("o"),
              R"({"items": [{"id": 1, "name": "new", "quantity": 1, "price": 1.0, )"
              R"("organization_id": "o"}]})");
    EXPECT_EQ(other.sync("o", R"({"id": 1})"), success);
    EXPECT_EQ(server_.items_of("o"), R"({"items": []})");
}

TEST_P(StoreSuite, RefusedSyncChangesNothingAtAll) {
    server_.sync("mine", add_record("own", "mine"));
    server_.sync("theirs", add_record("their", "theirs"));
    const std::string mine = server_.items_of("mine");
    const std::string theirs = server_.items_of("theirs");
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
        {own_update + add_record("n", "theirs"), "an added item must belong to the organisation"},
        {R"({"id": 1}, {"id": 1})", "item 1 is not an item of the organisation"},
    };
    for (const auto& c : cases) {
        const JsonResponse answer =
            server_.post("/inventory/sync_items",
                         R"({"organization_id": "mine", "items": [)" + c.records + "]}");
        EXPECT_EQ(answer.status, 200) << c.records;
        EXPECT_EQ(answer.body(), R"({"success": false, "error": ")" + c.error + "\"}") << c.records;
        EXPECT_EQ(server_.items_of("mine"), mine) << c.records;
        EXPECT_EQ(server_.items_of("theirs"), theirs) << c.records;
    }
}

// One value for one name: a request that names a member twice, or carries anything after its
// document, acts on nothing.
TEST_P(StoreSuite, RepeatedNamesAndBytesAfterTheDocumentAre400AndChangeNothing) {
    server_.sync("A", R"({"name": "a", "quantity": 1, "price": 1.0, "organization_id": "A"})");
    server_.sync("B", R"({"name": "b", "quantity": 2, "price": 2.0, "organization_id": "B"})");
    ASSERT_EQ(server_.post("/inventory/users.json", "{" + user_json("amy", hash_a) + "}").body(),
              R"({"success": true})");
    const auto store_state = [&] {
        return server_.items_of("A") + server_.items_of("B") +
               server_.get("/inventory/users.json").body();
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
        const JsonResponse answer = server_.post("/inventory/" + c.target, c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.body(), R"({"success": false, "error": ")" + c.error + "\"}") << c.body;
        EXPECT_EQ(store_state(), before) << c.body;
    }

    // White space may follow the document.
    EXPECT_EQ(server_.post("/inventory/sync_items", sync_body + " \r\n\t").body(),
              R"({"success": true})");
    EXPECT_EQ(server_.post("/inventory/users.json", users_body + "\n").body(),
              R"({"success": true})");
}

TEST_P(StoreSuite, UserDocumentOnlyGrowsAndKeepsItsOrder) {
    EXPECT_EQ(server_.get("/inventory/users.json").body(), "{}");
    EXPECT_EQ(server_.post("/inventory/users.json", "{" + user_json("zed", hash_a, "\"org\"") + "}")
                  .body(),
              success);
    // Two posts made from the same older document: the second leaves out the first's new
    // member, which stays.
    EXPECT_EQ(server_
                  .post("/inventory/users.json", "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                                     user_json("amy", hash_b) + "}")
                  .body(),
              success);
    EXPECT_EQ(server_
                  .post("/inventory/users.json", "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                                     user_json("bob", hash_a) + "}")
                  .body(),
              success);
    const std::string document = "{" + user_json("zed", hash_a, "\"org\"") + ", " +
                                 user_json("amy", hash_b) + ", " + user_json("bob", hash_a) + "}";
    EXPECT_EQ(server_.get("/inventory/users.json").body(), document);

    // Changing a stored member refuses the whole post, its new member too.
    const std::string changes[] = {user_json("amy", hash_a), user_json("amy", hash_b, "\"org\"")};
    for (const std::string& changed : changes) {
        const JsonResponse answer = server_.post(
            "/inventory/users.json", "{" + user_json("new", hash_a) + ", " + changed + "}");
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body(),
                  R"({"success": false, "error": "user amy already exists with other values"})");
        EXPECT_EQ(server_.get("/inventory/users.json").body(), document);
    }
}

TEST_P(StoreSuite, RegistrationsAtTheSameMomentAreAllKept) {
    // 200 posts at once, each from a poster that read the same (empty) document: they take
    // turns, so none is refused for colliding with another.
    constexpr int posters = 20;
    constexpr int posts_each = 10;
    const Instance shared = instance(data_, posters);
    std::atomic<int> ready{0};
    std::vector<std::string> answers(posters * posts_each);
    std::vector<std::thread> threads;
    for (int i = 0; i < posters; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < posters) std::this_thread::yield();
            for (int post = 0; post < posts_each; ++post) {
                const int n = i * posts_each + post;
                answers[n] = shared
                                 .post("/inventory/users.json",
                                       "{" + user_json("user" + std::to_string(n), hash_a) + "}")
                                 .body();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, success);
    const std::string document = server_.get("/inventory/users.json").body();
    for (std::size_t n = 0; n < answers.size(); ++n)
        EXPECT_NE(document.find("\"user" + std::to_string(n) + "\""), std::string::npos) << n;
    EXPECT_EQ(shared.engine->counters().unavailable, 0u);
}

TEST_P(StoreSuite, TextNoEngineCanHoldIsRefusedWith400AndNothingChanges) {
    server_.sync("o", add_record("kept", "o"));
    const std::string before = server_.items_of("o") + server_.get("/inventory/users.json").body();
    const struct {
        std::string target;
        std::string body;
        std::string error;
    } cases[] = {
        {"sync_items",
         R"({"organization_id": "o", "items": [)" + add_record("a\\u0000b", "o") + "]}",
         "name must not hold U+0000"},
        {"sync_items",
         R"({"organization_id": "o", "items": [{"id": 1, "name": "\u0000", "quantity": 1, "price": 1.0}]})",
         "name must not hold U+0000"},
        {"sync_items", R"({"organization_id": "o\u0000", "items": []})",
         "organization_id must not hold U+0000"},
        {"sync_items",
         R"({"organization_id": "o", "items": [)" + add_record("n", "o\\u0000") + "]}",
         "organization_id must not hold U+0000"},
        {"users.json", "{" + user_json("a\\u0000", hash_a) + "}",
         "user a\\u0000: username must not hold U+0000"},
        {"users.json", "{" + user_json("a", hash_a, "\"\\u0000\"") + "}",
         "user a: organization_id must not hold U+0000"},
    };
    for (const auto& c : cases) {
        const JsonResponse answer = server_.post("/inventory/" + c.target, c.body);
        EXPECT_EQ(answer.status, 400) << c.body;
        EXPECT_EQ(answer.body(), R"({"success": false, "error": ")" + c.error + "\"}") << c.body;
    }
    const JsonResponse query = server_.get("/inventory/get_items?organization_id=o%00");
    EXPECT_EQ(query.status, 400);
    EXPECT_EQ(query.body(),
              R"({"success": false, "error": "organization_id must not hold U+0000"})");
    EXPECT_EQ(server_.items_of("o") + server_.get("/inventory/users.json").body(), before);
}

TEST_P(StoreSuite, OrganisationsWithoutItemsLeaveNothingInTheAnswerCache) {
    server_.sync("real", add_record("x", "real"));
    server_.items_of("real");
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(server_.items_of(std::string(1024, 'k') + std::to_string(i)), R"({"items": []})");
    // An organisation whose items all went is one without items as well.
    server_.sync("real", R"({"id": 1})");
    EXPECT_EQ(server_.items_of("real"), R"({"items": []})");
    EXPECT_EQ(server_.router->answers().entries(), 0u);
}

TEST_P(StoreSuite, StoreLaidOutByANewerServerIsRefusedAndKept) {
    server_ = Instance();
    store_sql(data_, "UPDATE store_schema SET version = 3");
    std::string error;
    EXPECT_FALSE(open(data_, error));
    EXPECT_EQ(error,
              "the store was laid out by a newer inventory-server (schema version 3; this server "
              "knows up to 2)");
    store_sql(data_, "UPDATE store_schema SET version = 2");
    EXPECT_TRUE(open(data_, error)) << error;
}

TEST_P(StoreSuite, ServersStartingTogetherLayOutTheStoreOnce) {
    const std::string fresh = new_store(GetParam());
    constexpr int servers = 3;
    std::vector<std::string> errors(servers);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int i = 0; i < servers; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < servers) std::this_thread::yield();
            std::string error;
            if (!open(fresh, error)) errors[i] = error.empty() ? "failed" : error;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& error : errors) EXPECT_EQ(error, "");
    const Instance server = instance(fresh);
    EXPECT_EQ(server.sync("o", add_record("x", "o")), success);
}

TEST_P(StoreSuite, CopyKeepsIdsAndOrderAndRefusesATargetThatHoldsRecords) {
    server_.sync("o",
                 add_record("a", "o") + ", " + add_record("b", "o") + ", " + add_record("c", "o"));
    server_.sync("p", add_record("d", "p"));
    server_.sync("o", R"({"id": 3})");
    server_.sync("p", R"({"id": 4})");  // the highest id given out was deleted
    server_.post("/inventory/users.json",
                 "{" + user_json("zed", hash_a) + ", " + user_json("amy", hash_b, "\"o\"") + "}");

    for (const Engine target_engine : {Engine::Sqlite, Engine::Postgres}) {
        const std::string target_data = new_store(target_engine);
        Instance target = instance(target_data);
        CopyCounts counts;
        EXPECT_EQ(copy_store(*server_.engine, *target.engine, counts), "");
        EXPECT_EQ(counts.items, 2u);
        EXPECT_EQ(counts.organizations, 1u);
        EXPECT_EQ(counts.users, 2u);
        EXPECT_EQ(target.items_of("o"), server_.items_of("o"));
        EXPECT_EQ(target.get("/inventory/users.json").body(),
                  server_.get("/inventory/users.json").body());
        EXPECT_EQ(target.sync("p", add_record("e", "p")), success);
        EXPECT_EQ(target.items_of("p"),
                  R"({"items": [{"id": 5, "name": "e", "quantity": 1, "price": 1.0, )"
                  R"("organization_id": "p"}]})");

        // Once it holds records, a second copy is refused and changes nothing.
        const std::string before = target.items_of("o") + target.items_of("p");
        EXPECT_EQ(copy_store(*server_.engine, *target.engine, counts),
                  "the target already holds items or user records; copy only into an empty "
                  "store");
        EXPECT_EQ(target.items_of("o") + target.items_of("p"), before);
    }
}

TEST_P(StoreSuite, QuotasRefuseWhatWouldTakeAnOrganisationPastThemAndSayWhy) {
    std::vector<std::string> notes;
    server_ = instance(data_, 2, StoreQuotas{2, 2},
                       [&notes](const std::string& line) { notes.push_back(line); });
    const auto over = [](const std::string& what) {
        return R"({"success": false, "error": "organisation o would hold 3 )" + what +
               ", more than this server keeps for one (2)\"}";
    };
    EXPECT_EQ(server_.sync("o", add_record("a", "o") + ", " + add_record("b", "o")), success);
    const std::string two_items = server_.items_of("o");
    const JsonResponse refused = server_.post(
        "/inventory/sync_items",
        R"({"organization_id": "o", "items": [{"id": 1, "name": "changed", "quantity": 1, )"
        R"("price": 1.0}, )" +
            add_record("c", "o") + "]}");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body(), over("items"));
    EXPECT_EQ(server_.items_of("o"), two_items);
    // Each organisation has its own; a request that makes room as it adds is taken.
    EXPECT_EQ(server_.sync("p", add_record("d", "p") + ", " + add_record("e", "p")), success);
    EXPECT_EQ(server_.sync("o", R"({"id": 2}, )" + add_record("c", "o")), success);

    const std::string o_user = user_json("u1", hash_a, "\"o\"") + ", " +
                               user_json("u2", hash_a, "\"o\"") + ", " + user_json("none", hash_b);
    EXPECT_EQ(server_.post("/inventory/users.json", "{" + o_user + "}").body(), success);
    const JsonResponse third =
        server_.post("/inventory/users.json", "{" + user_json("p1", hash_a, "\"p\"") + ", " +
                                                  user_json("u3", hash_b, "\"o\"") + "}");
    EXPECT_EQ(third.status, 403);
    EXPECT_EQ(third.body(), over("accounts"));
    EXPECT_EQ(server_.get("/inventory/users.json").body(), "{" + o_user + "}");
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "sync_items refused over a quota: organisation o would hold 3 items, "
                         "more than this server keeps for one (2)",
                         "POST users.json refused over a quota: organisation o would hold 3 "
                         "accounts, more than this server keeps for one (2)"}));

    // Below a quota lowered since, an organisation may still change and shrink, not grow.
    server_ = instance(data_, 2, StoreQuotas{1, 1});
    EXPECT_EQ(server_.sync("o", R"({"id": 1, "name": "kept", "quantity": 2, "price": 2.0})"),
              success);
    EXPECT_EQ(server_
                  .post("/inventory/sync_items",
                        R"({"organization_id": "o", "items": [)" + add_record("x", "o") + "]}")
                  .status,
              403);
    EXPECT_EQ(server_.sync("o", R"({"id": 1})"), success);
    const std::string left = server_.items_of("o");
    EXPECT_EQ(left.find(R"("name": "kept")"), std::string::npos) << left;
    EXPECT_NE(left.find(R"("name": "c")"), std::string::npos) << left;
}

TEST_P(StoreSuite, StoreOfTheFirstLayoutIsBroughtUpToDateWithWhatItHolds) {
    EXPECT_EQ(server_.sync("o", add_record("a", "o") + ", " + add_record("b", "o")), success);
    EXPECT_EQ(
        server_.post("/inventory/users.json", "{" + user_json("u1", hash_a, "\"o\"") + "}").body(),
        success);
    server_ = Instance();
    // What this layout added, taken away again: the store as the first layout left it.
    store_sql(data_, GetParam() == Engine::Sqlite
                         ? "DROP TRIGGER item_counted; DROP TRIGGER item_uncounted;"
                           " DROP TRIGGER account_counted; DROP TRIGGER account_uncounted;"
                           " DROP TABLE item_counts; DROP TABLE account_counts;"
                           " DROP INDEX users_by_organization; DELETE FROM store_schema;"
                           " INSERT INTO store_schema (version) VALUES (1)"
                         : "DROP TRIGGER items_counted ON items;"
                           " DROP TRIGGER accounts_counted ON users;"
                           " DROP FUNCTION count_organization_items();"
                           " DROP FUNCTION count_organization_accounts();"
                           " DROP TABLE item_counts; DROP TABLE account_counts;"
                           " DROP INDEX users_by_organization; DELETE FROM store_schema;"
                           " INSERT INTO store_schema (version) VALUES (1)");
    // A server brings it up to date, counting what it holds.
    server_ = instance(data_, 2, StoreQuotas{2, 1});
    EXPECT_EQ(server_
                  .post("/inventory/sync_items",
                        R"({"organization_id": "o", "items": [)" + add_record("c", "o") + "]}")
                  .status,
              403);
    EXPECT_EQ(
        server_.post("/inventory/users.json", "{" + user_json("u2", hash_a, "\"o\"") + "}").status,
        403);
    EXPECT_EQ(server_.sync("o", R"({"id": 1}, )" + add_record("c", "o")), success);
    // The new layout is recorded: the next start does not lay it out again.
    server_ = Instance();
    server_ = instance(data_);
    EXPECT_EQ(server_.sync("o", add_record("d", "o")), success);
}

TEST_P(StoreSuite, ReadersAreNotHeldUpByAnOpenWrite) {
    EXPECT_EQ(server_.sync("o", add_record("a", "o")), success);
    const std::string committed = server_.items_of("o");
    StoreResult<std::unique_ptr<StoreTransaction>> writing =
        server_.engine->begin(TransactionMode::Write);
    ASSERT_TRUE(writing) << writing.error().message;
    ASSERT_TRUE((*writing)->add_item("o", "uncommitted", 1, 1.0));
    ASSERT_TRUE((*writing)->bump_version("o"));
    // From another thread, as another request would: the last commit, at once (a reader
    // waiting for the writer would give up after the busy time-out with a 503).
    std::string seen;
    std::thread([&] {
        seen = server_.items_of("o") + server_.get("/inventory/users.json").body();
    }).join();
    EXPECT_EQ(seen, committed + "{}");
    ASSERT_TRUE((*writing)->commit());
    EXPECT_NE(server_.items_of("o").find("uncommitted"), std::string::npos);
}

TEST_P(StoreSuite, RefusalsQuoteAtMost64CharactersOfANameSent) {
    const std::string long_name(100, 'n');
    const std::string katakana = [] {
        std::string name;
        for (int i = 0; i < 70; ++i) name += "ア";
        return name;
    }();
    std::string escaped;
    for (int i = 0; i < 64; ++i) escaped += "\\u30a2";
    EXPECT_EQ(server_.post("/inventory/users.json", "{" + user_json(katakana, hash_a) + "}").body(),
              success);
    const struct {
        std::string body;
        std::string error;
    } cases[] = {
        {"{\"" + long_name + R"(": {"username": "x", "password": ")" + hash_a +
             R"(", "organization_id": null}})",
         "user " + std::string(64, 'n') + "...: username must equal the member name"},
        {"{" + user_json(katakana, hash_b) + "}",
         "user " + escaped + "... already exists with other values"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server_.post("/inventory/users.json", c.body).body(),
                  R"({"success": false, "error": ")" + c.error + "\"}");
}

}  // namespace

namespace {

TEST(PostgresWriteTest, WriteThatLosesToAConcurrentOneIsRunAgainWhole) {
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    StoreOpening opening;
    std::string error;
    const std::unique_ptr<StoreEngine> engine = open_store(cluster.uri(database), opening, error);
    ASSERT_TRUE(engine) << error;
    const ItemStore items(*engine);
    const ItemChange add{ItemChange::Kind::Add, 0, "first", 1, 1.0, "o"};
    ASSERT_EQ(items.apply("o", {add}).status, StoreOutcome::Status::Done);

    // Another server's transaction changes the organisation's version and holds it: the write
    // below waits for it, then loses (a serialization failure) and must be run again.
    StoreResult<std::unique_ptr<StoreTransaction>> other = engine->begin(TransactionMode::Write);
    ASSERT_TRUE(other);
    ASSERT_TRUE((*other)->bump_version("o"));
    StoreOutcome outcome;
    std::thread writer([&] {
        outcome = items.apply("o", {ItemChange{ItemChange::Kind::Update, 1, "second", 2, 2.0, ""}});
    });
    while (cluster.sql(database, "SELECT count(*) FROM pg_locks WHERE NOT granted") == "0\n")
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE((*other)->commit());
    writer.join();
    EXPECT_EQ(outcome.status, StoreOutcome::Status::Done) << outcome.error;
    const StoreResult<ItemSnapshot> snapshot = items.items_of("o");
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->version, 3);
    ASSERT_EQ(snapshot->items.size(), 1u);
    EXPECT_EQ(snapshot->items[0].name, "second");
}

}  // namespace
