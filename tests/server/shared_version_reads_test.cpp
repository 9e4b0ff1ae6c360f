#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/server/test_postgres.h"
#include "support/server/test_relay.h"

// On PostgreSQL the version reads of requests are shared: what that must never cost.

namespace {

std::string add_body(const std::string& name) {
    return R"({"organization_id": "o", "items": [{"name": ")" + name +
           R"(", "quantity": 1, "price": 1.5, "organization_id": "o"}]})";
}

WireAnswer call(const ServerProcess& server, const std::string& method, const std::string& target,
                const std::string& body = {}) {
    return exchange(server.port(), server.ca_file(), request_bytes(method, target, body));
}

const std::string items_of_o = "/inventory/get_items?organization_id=o";

TEST(SharedVersionReadsTest, ChangeAcknowledgedBeforeARequestIsAlwaysInItsAnswer) {
    // The server reads through a relay that delivers the database's answers late, so a version
    // read is always under way, begun before the change below was made, while other clients
    // keep asking. The change is made through a second server reaching the database directly.
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    TestRelay relay(cluster.socket_directory() + "/.s.PGSQL.5432");
    ServerProcess direct({"--data", cluster.uri(database)});
    relay.delay_answers(std::chrono::milliseconds(20));
    ServerProcess late(
        {"--data",
         "postgresql://postgres@127.0.0.1:" + std::to_string(relay.port()) + "/" + database,
         "--threads", "4"},
        &direct.certificates());
    ASSERT_EQ(call(direct, "POST", "/inventory/sync_items", add_body("first")).status, 200);

    std::atomic<bool> done{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> askers;
    for (int i = 0; i < 4; ++i)
        askers.emplace_back([&] {
            while (!done)
                if (call(late, "GET", items_of_o).status != 200) ++failed;
        });
    for (int round = 0; round < 10; ++round) {
        const std::string name = "change-" + std::to_string(round);
        ASSERT_EQ(call(direct, "POST", "/inventory/sync_items", add_body(name)).body,
                  R"({"success": true})");
        EXPECT_NE(call(late, "GET", items_of_o).body.find(name), std::string::npos) << name;
    }
    done = true;
    for (std::thread& asker : askers) asker.join();
    EXPECT_EQ(failed, 0);
}

TEST(SharedVersionReadsTest, SharedReadThatFailsIsRunAgainForTheRequestsWaitingOnIt) {
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    // One worker: every request waits for the same reads.
    ServerProcess server({"--data", cluster.uri(database), "--threads", "1"});
    ASSERT_EQ(call(server, "POST", "/inventory/sync_items", add_body("kept")).status, 200);
    const std::string items = call(server, "GET", items_of_o).body;

    // A lock keeps the version read waiting, the other requests wait for the next read; then
    // the connection the read waits on is ended.
    std::thread locker([&] {
        cluster.sql(database,
                    "BEGIN; LOCK TABLE item_versions IN ACCESS EXCLUSIVE MODE;"
                    " SELECT pg_sleep(2); COMMIT;");
    });
    const auto count = [&](const std::string& query) {
        return std::stoi(cluster.sql(database, query));
    };
    const auto wait_for = [&](const std::string& query) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (count(query) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    wait_for(
        "SELECT count(*) FROM pg_locks WHERE relation = 'item_versions'::regclass"
        " AND mode = 'AccessExclusiveLock' AND granted");
    constexpr int clients = 4;
    std::vector<WireAnswer> answers(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] { answers[i] = call(server, "GET", items_of_o); });
    const std::string waiting =
        "FROM pg_stat_activity WHERE application_name = 'inventory-server'"
        " AND wait_event_type = 'Lock'";
    wait_for("SELECT count(*) " + waiting);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every request has asked
    EXPECT_GE(count("SELECT count(pg_terminate_backend(pid)) " + waiting), 1);
    for (std::thread& thread : threads) thread.join();
    locker.join();
    for (const WireAnswer& answer : answers) {
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, items);
    }
}

TEST(SharedVersionReadsTest, ReadUnderWayNeverKeepsItsWorkerFromAConnection) {
    // One worker with a read under way, and requests of organisations whose answers must be
    // built: the worker's builds find a connection while its read holds one.
    TestPostgres& cluster = TestPostgres::instance();
    ServerProcess server({"--data", cluster.uri(cluster.new_database()), "--threads", "1"});
    constexpr int organizations = 8;
    for (int i = 0; i < organizations; ++i)
        ASSERT_EQ(call(server, "POST", "/inventory/sync_items",
                       R"({"organization_id": "o)" + std::to_string(i) +
                           R"(", "items": [{"name": "n", "quantity": 1, "price": 1.5, )"
                           R"("organization_id": "o)" +
                           std::to_string(i) + R"("}]})")
                      .status,
                  200);
    std::vector<int> statuses(organizations);
    std::vector<std::thread> threads;
    for (int i = 0; i < organizations; ++i)
        threads.emplace_back([&, i] {
            statuses[i] =
                call(server, "GET", "/inventory/get_items?organization_id=o" + std::to_string(i))
                    .status;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(statuses, std::vector<int>(organizations, 200));
}

}  // namespace
