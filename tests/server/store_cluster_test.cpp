#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "common/json/json_document.h"
#include "common/json/json_text.h"
#include "core/org/org_client.h"
#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"
#include "support/server/test_haproxy.h"
#include "support/server/test_postgres.h"
#include "support/server/test_relay.h"

// The real server binary on PostgreSQL: several instances behind haproxy, a database that goes
// away and comes back, copies between the engines, and what it refuses at start-up.

namespace {

const std::string unavailable =
    R"({"success": false, "error": "the data store is unavailable; try again later"})";

std::string sync_body(const std::string& organization, const std::string& records) {
    return R"({"organization_id": ")" + organization + R"(", "items": [)" + records + "]}";
}

std::string add_record(const std::string& name, const std::string& organization, int quantity) {
    return R"({"name": ")" + name + R"(", "quantity": )" + std::to_string(quantity) +
           R"(, "price": 1.5, "organization_id": ")" + organization + R"("})";
}

std::string user_document(const std::string& name) {
    return R"({")" + name + R"(": {"username": ")" + name + R"(", "password": ")" +
           std::string(64, 'e') + R"(", "organization_id": null}})";
}

// One request on a connection of its own; nullopt when no answer came (refused, cut off).
std::optional<WireAnswer> try_request(int port, const std::string& ca_file,
                                      const std::string& method, const std::string& target,
                                      const std::string& body = {}) {
    try {
        return exchange(port, ca_file, request_bytes(method, target, body));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs the binary to its end with the given arguments; the exit status and what it printed.
std::pair<int, std::string> run_binary(const WorkDir& dir, const std::string& args) {
    const std::string out = dir.file("out.txt");
    const int status = std::system(
        (std::string(INVENTORY_SERVER_BIN) + " " + args + " >'" + out + "' 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, log_after_start(read_bytes(out))};
}

// --- Several instances behind the balancer ------------------------------------------------

enum class Outcome { Acknowledged, Refused, Unknown };

Outcome outcome_of(const std::optional<WireAnswer>& answer) {
    if (!answer || answer->status != 200) return Outcome::Unknown;
    return answer->body == R"({"success": true})" ? Outcome::Acknowledged : Outcome::Refused;
}

// What one client knows of an item it added: the names it may have now (an update whose answer
// never came may or may not have landed) and whether it must, may or must not exist.
struct TrackedItem {
    std::set<std::string> names;
    std::int64_t id = 0;  // 0: never seen, so never changed
    bool added = false;   // acknowledged
    bool added_maybe = false;
    bool deleted = false;  // acknowledged
    bool deleted_maybe = false;
};

struct Client {
    std::string organization;
    std::string prefix;
    std::vector<TrackedItem> items;
    std::vector<std::string> users_added;
    int refused = 0;
    int acknowledged_after_kill = 0;
};

// The id of the one item of the organisation with this name; 0 when the answer did not come.
std::int64_t find_id(int port, const std::string& ca_file, const Client& client,
                     const std::string& name) {
    const auto answer = try_request(port, ca_file, "GET",
                                    "/inventory/get_items?organization_id=" + client.organization);
    if (!answer || answer->status != 200) return 0;
    const std::optional<Json> document = parse_json(answer->body);
    if (!document) return 0;
    for (const Json& item : (*document)["items"])
        if (item["name"] == name) return item["id"].get<std::int64_t>();
    ADD_FAILURE() << "an acknowledged item is missing: " << name;
    return 0;
}

void run_client(Client& client, int port, const std::string& ca_file, int operations,
                std::atomic<int>& acknowledged, const std::atomic<bool>& killed) {
    for (int op = 0; op < operations; ++op) {
        const bool after_kill = killed;
        std::vector<std::size_t> changeable;
        for (std::size_t i = 0; i < client.items.size(); ++i) {
            const TrackedItem& item = client.items[i];
            if (item.id != 0 && !item.deleted && !item.deleted_maybe) changeable.push_back(i);
        }
        Outcome outcome;
        if (op % 10 == 7) {
            const std::string name = client.prefix + "-user" + std::to_string(op);
            outcome = outcome_of(
                try_request(port, ca_file, "POST", "/inventory/users.json", user_document(name)));
            if (outcome == Outcome::Acknowledged) client.users_added.push_back(name);
        } else if (op % 3 == 2 && !changeable.empty()) {
            // An update and a delete of two earlier items in one request, or an update alone.
            TrackedItem& updated = client.items[changeable.front()];
            const std::string name = *updated.names.begin() + "/u" + std::to_string(op);
            std::string records = R"({"id": )" + std::to_string(updated.id) + R"(, "name": ")" +
                                  name + R"(", "quantity": 7, "price": 2.5})";
            TrackedItem* deleted = nullptr;
            if (changeable.size() > 1) {
                deleted = &client.items[changeable.back()];
                records += R"(, {"id": )" + std::to_string(deleted->id) + "}";
            }
            outcome = outcome_of(try_request(port, ca_file, "POST", "/inventory/sync_items",
                                             sync_body(client.organization, records)));
            if (outcome == Outcome::Acknowledged) {
                updated.names = {name};
                if (deleted != nullptr) deleted->deleted = true;
            } else if (outcome == Outcome::Unknown) {
                updated.names.insert(name);
                if (deleted != nullptr) deleted->deleted_maybe = true;
            }
        } else {
            TrackedItem item;
            const std::string name = client.prefix + "-n" + std::to_string(op);
            item.names = {name};
            outcome = outcome_of(try_request(
                port, ca_file, "POST", "/inventory/sync_items",
                sync_body(client.organization, add_record(name, client.organization, op))));
            item.added = outcome == Outcome::Acknowledged;
            item.added_maybe = outcome == Outcome::Unknown;
            if (item.added) item.id = find_id(port, ca_file, client, name);
            if (item.added || item.added_maybe) client.items.push_back(item);
        }
        if (outcome == Outcome::Refused) ++client.refused;
        if (outcome == Outcome::Acknowledged) {
            ++acknowledged;
            if (after_kill) ++client.acknowledged_after_kill;
        }
    }
}

TEST(StoreClusterTest, ServersBehindABalancerLoseNoAcknowledgedWriteWhenOneIsKilled) {
    TestPostgres& cluster = TestPostgres::instance();
    const std::string uri = cluster.uri(cluster.new_database());
    WorkDir dir;
    const TestCertificates certificates = make_test_certificates(dir.path());
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<ServerProcess>(
            std::vector<std::string>{"--data", uri, "--threads", "2"}, &certificates));
    const TestHaproxy balancer({servers[0]->port(), servers[1]->port(), servers[2]->port()},
                               dir.path());

    const std::string organizations[] = {"shop-a", "shop-b", "shop-c"};
    std::vector<Client> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(
            {organizations[i % 3], organizations[i % 3] + "-c" + std::to_string(i), {}, {}, 0, 0});
    constexpr int operations = 36;
    std::atomic<int> acknowledged{0};
    std::atomic<bool> killed{false};
    std::vector<std::thread> threads;
    for (Client& client : clients)
        threads.emplace_back([&, port = balancer.port()] {
            run_client(client, port, certificates.ca_file, operations, acknowledged, killed);
        });
    // One instance goes in the middle of the run, requests in flight and all.
    while (acknowledged < 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    servers[1]->kill_now();
    killed = true;
    for (std::thread& thread : threads) thread.join();

    const int port = servers[0]->port();
    std::set<std::int64_t> ids;
    for (const std::string& organization : organizations) {
        const auto answer = try_request(port, certificates.ca_file, "GET",
                                        "/inventory/get_items?organization_id=" + organization);
        ASSERT_TRUE(answer && answer->status == 200);
        const std::optional<Json> document = parse_json(answer->body);
        ASSERT_TRUE(document);
        std::map<std::string, int> stored;  // name: how often
        for (const Json& item : (*document)["items"]) {
            EXPECT_TRUE(ids.insert(item["id"].get<std::int64_t>()).second)
                << "id given twice: " << item["id"];
            EXPECT_EQ(item["organization_id"], organization);
            const std::string name = item["name"].get<std::string>();
            EXPECT_EQ(name.rfind(organization + "-c", 0), 0u) << "another organisation's row";
            ++stored[name];
        }
        std::size_t accounted = 0;
        for (const Client& client : clients) {
            if (client.organization != organization) continue;
            EXPECT_EQ(client.refused, 0) << client.prefix;
            EXPECT_GT(client.acknowledged_after_kill, 0) << client.prefix;
            for (const TrackedItem& item : client.items) {
                int found = 0;
                for (const std::string& name : item.names)
                    found += stored.count(name) ? stored[name] : 0;
                accounted += found;
                const std::string name = *item.names.begin();
                if (item.deleted) {
                    EXPECT_EQ(found, 0) << name << " was deleted";
                } else if (item.added && !item.deleted_maybe) {
                    EXPECT_EQ(found, 1) << name << " was acknowledged";
                } else {
                    EXPECT_LE(found, 1) << name << " may be there once at most";
                }
            }
        }
        EXPECT_EQ(accounted, (*document)["items"].size()) << "rows no request made";
    }
    const auto users = try_request(port, certificates.ca_file, "GET", "/inventory/users.json");
    ASSERT_TRUE(users && users->status == 200);
    for (const Client& client : clients)
        for (const std::string& name : client.users_added)
            EXPECT_NE(users->body.find("\"" + name + "\": {"), std::string::npos) << name;
}

// One request to a server over a connection of its own.
WireAnswer call(const ServerProcess& server, const std::string& method, const std::string& target,
                const std::string& body = {}) {
    return exchange(server.port(), server.ca_file(), request_bytes(method, target, body));
}

// --- The database goes away and comes back -----------------------------------------------

TEST(StoreClusterTest, ServerAnswers503WhileTheDatabaseIsDownAndServesAgainAfterwards) {
    TestPostgres& cluster = TestPostgres::instance();
    ServerProcess server({"--data", cluster.uri(cluster.new_database()), "--threads", "2"});
    const auto send = [&](const std::string& method, const std::string& target,
                          const std::string& body = {}) {
        return call(server, method, target, body);
    };
    ASSERT_EQ(
        send("POST", "/inventory/sync_items", sync_body("o", add_record("kept", "o", 1))).body,
        R"({"success": true})");
    const std::string items = send("GET", "/inventory/get_items?organization_id=o").body;
    ASSERT_NE(items.find("kept"), std::string::npos);

    cluster.stop();
    // The kept answer of "o" is not served unchecked; writes are not taken.
    for (int round = 0; round < 3; ++round) {
        const WireAnswer cached = send("GET", "/inventory/get_items?organization_id=o");
        EXPECT_EQ(cached.status, 503);
        EXPECT_EQ(cached.body, unavailable);
        const WireAnswer write =
            send("POST", "/inventory/sync_items", sync_body("o", add_record("lost", "o", 2)));
        EXPECT_EQ(write.status, 503);
        EXPECT_EQ(write.body, unavailable);
        EXPECT_EQ(send("GET", "/inventory/users.json").status, 503);
    }
    EXPECT_TRUE(server.wait_for_log("inventory-server: the database cannot be reached: "));

    cluster.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    WireAnswer again = send("GET", "/inventory/get_items?organization_id=o");
    while (again.status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        again = send("GET", "/inventory/get_items?organization_id=o");
    }
    EXPECT_EQ(again.body, items);
    EXPECT_EQ(send("POST", "/inventory/sync_items", sync_body("o", add_record("new", "o", 3))).body,
              R"({"success": true})");
    EXPECT_EQ(send("GET", "/inventory/get_items?organization_id=o").body.find("lost"),
              std::string::npos);
    EXPECT_TRUE(server.wait_for_log("inventory-server: the database can be reached again"));
}

TEST(StoreClusterTest, ServerStartedWithoutItsDatabaseServesOnceTheDatabaseIsThere) {
    // Not an error at start-up: the database may be on its way (a failover, a reboot).
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    cluster.stop();
    ServerProcess server({"--data", cluster.uri(database), "--threads", "2"});
    const WireAnswer refused =
        call(server, "POST", "/inventory/sync_items", sync_body("o", add_record("early", "o", 1)));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, unavailable);
    EXPECT_TRUE(server.wait_for_log(" - database unreachable\n")) << server.log();
    EXPECT_NE(server.log().find("inventory-server: the database cannot be reached: connection to "
                                "server on socket \"" +
                                cluster.socket_directory() + "/.s.PGSQL.5432\" failed: "),
              std::string::npos)
        << server.log();

    cluster.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    WireAnswer served = refused;
    while (served.status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        served = call(server, "POST", "/inventory/sync_items",
                      sync_body("o", add_record("kept", "o", 2)));
    }
    EXPECT_EQ(served.body, R"({"success": true})") << server.log();
    EXPECT_EQ(call(server, "GET", "/inventory/get_items?organization_id=o").body,
              R"({"items": [{"id": 1, "name": "kept", "quantity": 2, "price": 1.5, )"
              R"("organization_id": "o"}]})");
    EXPECT_TRUE(server.wait_for_log("inventory-server: connected to the database at " +
                                    cluster.socket_directory() + ":5432\n"));
}

TEST(StoreClusterTest, DatabaseThatStopsAnsweringIsNeverWaitedForByEveryRequest) {
    // The server reaches the database through a relay that can stop answering, as a vanished
    // host would: requests get 503 (those caught waiting once their request time is up), and
    // one reconnect at a time runs in the background instead of one per request on the
    // request's thread.
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    TestRelay relay(cluster.socket_directory() + "/.s.PGSQL.5432");
    ServerProcess server(
        {"--data",
         "postgresql://postgres@127.0.0.1:" + std::to_string(relay.port()) + "/" + database,
         "--threads", "4", "--request-time", "3"});
    const auto send = [&](const std::string& method, const std::string& target,
                          const std::string& body = {}) {
        return call(server, method, target, body);
    };
    ASSERT_EQ(
        send("POST", "/inventory/sync_items", sync_body("o", add_record("kept", "o", 1))).body,
        R"({"success": true})");
    const std::string items = send("GET", "/inventory/get_items?organization_id=o").body;

    relay.freeze(true);
    constexpr int clients = 4;
    constexpr int requests = 6;
    std::vector<std::vector<WireAnswer>> answers(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < requests; ++r)
                answers[i].push_back(send("GET", "/inventory/get_items?organization_id=o"));
        });
    for (std::thread& thread : threads) thread.join();
    for (const auto& client : answers)
        for (const WireAnswer& answer : client) {
            EXPECT_EQ(answer.status, 503);
            EXPECT_EQ(answer.body, unavailable);
        }
    EXPECT_GE(relay.accepted_while_frozen(), 1);
    EXPECT_LT(relay.accepted_while_frozen(), clients * requests);
    EXPECT_EQ(relay.most_open_while_frozen(), 1);

    relay.freeze(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    WireAnswer again = send("GET", "/inventory/get_items?organization_id=o");
    while (again.status != 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        again = send("GET", "/inventory/get_items?organization_id=o");
    }
    EXPECT_EQ(again.body, items);
}

// --- A commit cut off ---------------------------------------------------------------------

TEST(StoreClusterTest, CommitCutOffIsLookedUpByItsKeyAndOnlyOneNeverLearntIsA503) {
    // Commits of the store's database wait for a synchronous standby that is not there, as on a
    // primary whose standby just went: each COMMIT is held, stored but not yet answered.
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    cluster.sql("postgres", "ALTER DATABASE " + database + " SET synchronous_commit = on");
    ServerProcess server(
        {"--data", cluster.uri(database), "--threads", "2", "--request-time", "4"});
    cluster.sql("postgres", "ALTER SYSTEM SET synchronous_standby_names = 'absent'");
    cluster.sql("postgres", "SELECT pg_reload_conf()");
    const auto held_backend = [&] {
        return cluster.sql("postgres", "SELECT pid FROM pg_stat_activity WHERE datname = '" +
                                           database + "' AND wait_event = 'SyncRep'");
    };
    const auto stored = [&](const std::string& name) {
        return cluster.sql(database, "SELECT count(*) FROM items WHERE name = '" + name + "'");
    };

    // The session is ended while its commit is held: it committed, and the rerun finds its key.
    std::optional<WireAnswer> answer;
    std::thread writer([&] {
        answer = try_request(server.port(), server.ca_file(), "POST", "/inventory/sync_items",
                             sync_body("o", add_record("held", "o", 1)));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string pid;
    while ((pid = held_backend()).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cluster.sql("postgres", "SELECT pg_terminate_backend(" + pid.substr(0, pid.find('\n')) + ")");
    writer.join();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, R"({"success": true})") << server.log();
    EXPECT_EQ(stored("held"), "1\n");
    EXPECT_TRUE(server.wait_for_log(
        ": WARNING: canceling the wait for synchronous replication and terminating connection due "
        "to administrator command (The transaction has already committed locally, but might not "
        "have been replicated to the standby.)\n"))
        << server.log();

    // Held past the request's time: the one 503 that may have been stored, and it says so.
    const WireAnswer unknown =
        call(server, "POST", "/inventory/sync_items", sync_body("o", add_record("late", "o", 2)));
    EXPECT_EQ(unknown.status, 503);
    EXPECT_EQ(unknown.body, unavailable);
    EXPECT_TRUE(server.wait_for_log("POST /inventory/sync_items 503 "));
    EXPECT_NE(server.log().find(" - commit outcome unknown\n"), std::string::npos) << server.log();
    cluster.sql("postgres", "ALTER SYSTEM RESET synchronous_standby_names");
    cluster.sql("postgres", "SELECT pg_reload_conf()");
    while (stored("late") != "1\n" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stored("late"), "1\n");
    EXPECT_EQ(stored("held"), "1\n");
}

// --- Copies between the engines ------------------------------------------------------------

TEST(StoreClusterTest, CopyFromSqliteToPostgresAndBackGivesIdenticalAnswers) {
    WorkDir dir;
    TestPostgres& cluster = TestPostgres::instance();
    const std::string uri = cluster.uri(cluster.new_database());
    const std::string organizations[] = {"本社", "shop a", "empty"};
    std::map<std::string, std::string> answers;
    std::string users;
    const auto read_all = [&](const ServerProcess& server) {
        std::map<std::string, std::string> read;
        for (const std::string& organization : organizations)
            read[organization] =
                call(server, "GET",
                     "/inventory/get_items?organization_id=" + OrgClient::query_value(organization))
                    .body;
        read["users.json"] = call(server, "GET", "/inventory/users.json").body;
        return read;
    };
    {
        ServerProcess source({"--data", dir.file("source.db")});
        const auto post = [&](const std::string& target, const std::string& body) {
            EXPECT_EQ(
                exchange(source.port(), source.ca_file(), request_bytes("POST", target, body)).body,
                R"({"success": true})");
        };
        for (int i = 0; i < 30; ++i)
            post("/inventory/sync_items",
                 sync_body(organizations[i % 2],
                           add_record("品" + std::to_string(i), organizations[i % 2], i)));
        post("/inventory/sync_items", sync_body("empty", add_record("gone", "empty", 1)));
        post("/inventory/sync_items", sync_body("empty", R"({"id": 31})"));  // the highest id
        post("/inventory/sync_items", sync_body("本社", R"({"id": 3}, {"id": 5})"));
        post("/inventory/users.json", user_document("zoe"));
        post("/inventory/users.json", user_document("adam"));
        answers = read_all(source);
    }

    const auto [to_status, to_output] =
        run_binary(dir, "--copy-data '" + dir.file("source.db") + "' '" + uri + "'");
    EXPECT_EQ(to_status, 0) << to_output;
    EXPECT_EQ(to_output,
              "inventory-server: copied 28 items of 2 organisations and 2 user records\n");
    const auto [back_status, back_output] =
        run_binary(dir, "--copy-data '" + uri + "' '" + dir.file("back.db") + "'");
    EXPECT_EQ(back_status, 0) << back_output;
    {
        ServerProcess on_postgres({"--data", uri});
        EXPECT_EQ(read_all(on_postgres), answers);
    }
    ServerProcess back({"--data", dir.file("back.db")});
    EXPECT_EQ(read_all(back), answers);
    EXPECT_EQ(exchange(back.port(), back.ca_file(),
                       request_bytes("POST", "/inventory/sync_items",
                                     sync_body("empty", add_record("next", "empty", 1))))
                  .body,
              R"({"success": true})");
    EXPECT_NE(read_all(back)["empty"].find(R"({"id": 32, "name": "next")"), std::string::npos);

    // A target that holds records is refused and left as it was.
    const auto [again_status, again_output] =
        run_binary(dir, "--copy-data '" + dir.file("source.db") + "' '" + uri + "'");
    EXPECT_EQ(again_status, 1);
    EXPECT_EQ(again_output,
              "inventory-server: nothing copied: the target already holds items or user records; "
              "copy only into an empty store\n");
}

// --- Start-up -------------------------------------------------------------------------------

TEST(StoreClusterTest, StartUpRefusesWhatItCannotUseAndNeverShowsThePassword) {
    WorkDir dir;
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    cluster.sql("postgres",
                "CREATE ROLE inventory_pw LOGIN PASSWORD 'right-pw-31'; "
                "ALTER DATABASE " +
                    database + " OWNER TO inventory_pw");
    const std::string latin1 = cluster.new_database("LATIN1");
    const TestCertificates certs = make_test_certificates(dir.path());
    const std::string tls =
        "--listen 127.0.0.1:0 --cert '" + certs.cert_file + "' --key '" + certs.key_file + "' ";
    const std::string wrong = cluster.uri(database, "inventory_pw:wrong-pw-77");
    const struct {
        std::string data;
        std::string output;
    } cases[] = {
        {"postgresql://inventory_pw:wrong-pw-77@[::1/" + database,
         "inventory-server: cannot open the PostgreSQL database: the PostgreSQL URI is not valid "
         "(it is not shown here: it may hold a password)\n"},
        {wrong,
         "inventory-server: cannot open the PostgreSQL database: connection to server on "
         "socket \"" +
             cluster.socket_directory() +
             "/.s.PGSQL.5432\" failed: FATAL:  "
             "password authentication failed for user \"inventory_pw\"\n"},
        {cluster.uri(latin1),
         "inventory-server: cannot open the PostgreSQL database: the database's encoding is "
         "LATIN1; it must be UTF8 (CREATE DATABASE ... ENCODING 'UTF8')\n"},
    };
    for (const auto& c : cases) {
        const auto [status, output] = run_binary(dir, tls + "--data '" + c.data + "'");
        EXPECT_EQ(status, 1) << output;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(output.find("wrong-pw-77"), std::string::npos);
    }
    const auto [status, output] = run_binary(dir, "'" + wrong + "'");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(output.rfind("inventory-server: unknown option: (a PostgreSQL URI, not shown)\n", 0),
              0u)
        << output;

    // The password from a password file, as a deployment gives it.
    write_bytes(dir.file("pgpass"), "*:*:*:inventory_pw:right-pw-31\n");
    chmod(dir.file("pgpass").c_str(), 0600);
    setenv("PGPASSFILE", dir.file("pgpass").c_str(), 1);
    ServerProcess server({"--data", cluster.uri(database, "inventory_pw")});
    unsetenv("PGPASSFILE");
    EXPECT_EQ(
        call(server, "POST", "/inventory/sync_items", sync_body("o", add_record("x", "o", 1))).body,
        R"({"success": true})");
    EXPECT_EQ(server.log().find("right-pw-31"), std::string::npos);
}

}  // namespace
