#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/server/tcp_table.h"
#include "support/server/test_replicated_postgres.h"

// The real server on a primary and its synchronous standby (both hosts in its URI) while the
// primary fails and the standby is promoted: what it acknowledged is stored once on the new
// primary, what it refused is not stored at all, and it moves there by itself.

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string success = R"({"success": true})";
const std::string unavailable =
    R"({"success": false, "error": "the data store is unavailable; try again later"})";

// One request of a writer, as it went.
struct Sent {
    bool registration = false;
    std::string name;  // of the item or the user
    Clock::time_point started;
    Clock::time_point ended;
    std::optional<WireAnswer> answer;  // none: the connection broke
    std::string broken;                // then why
};

std::string add_body(const std::string& name) {
    return R"({"organization_id": "shop", "items": [{"name": ")" + name +
           R"(", "quantity": 1, "price": 1.5, "organization_id": "shop"}]})";
}

std::string registration_body(const std::string& name) {
    return R"({")" + name + R"(": {"username": ")" + name + R"(", "password": ")" +
           std::string(64, 'c') + R"(", "organization_id": "shop"}})";
}

Sent send(const ServerProcess& server, bool registration, const std::string& name) {
    Sent sent{registration, name, Clock::now(), {}, std::nullopt, {}};
    try {
        sent.answer = exchange(
            server.port(), server.ca_file(),
            registration ? request_bytes("POST", "/inventory/users.json", registration_body(name))
                         : request_bytes("POST", "/inventory/sync_items", add_body(name)));
    } catch (const std::exception& e) {
        sent.broken = e.what();
    }
    sent.ended = Clock::now();
    return sent;
}

bool acknowledged(const Sent& sent) {
    return sent.answer && sent.answer->status == 200 && sent.answer->body == success;
}

// Writers of distinct items and users, each one request after the other, until told to stop.
class Writers {
  public:
    Writers(const ServerProcess& server, int count) {
        for (int w = 0; w < count; ++w)
            threads_.emplace_back([this, &server, w] {
                // The test's own children (psql, pg_ctl) end meanwhile: their signals go to
                // another thread, so no read here is cut short.
                sigset_t all;
                sigfillset(&all);
                pthread_sigmask(SIG_BLOCK, &all, nullptr);
                for (int i = 0; !stopping_; ++i) {
                    const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                    Sent sent = send(server, i % 5 == 4, name);
                    std::lock_guard<std::mutex> guard(lock_);
                    sent_.push_back(std::move(sent));
                }
            });
    }
    ~Writers() { stop(); }

    // Acknowledged requests that started after a moment.
    std::size_t acknowledged_since(Clock::time_point since) {
        std::lock_guard<std::mutex> guard(lock_);
        std::size_t count = 0;
        for (const Sent& sent : sent_) count += acknowledged(sent) && sent.started >= since;
        return count;
    }
    std::vector<Sent> stop() {
        stopping_ = true;
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
        return sent_;
    }

  private:
    std::atomic<bool> stopping_{false};
    std::mutex lock_;
    std::vector<Sent> sent_;
    std::vector<std::thread> threads_;
};

// Waits until a condition holds, a long while at most on a loaded machine; whether it did.
template <class Condition>
bool eventually(Condition condition, Clock::duration limit = 30s) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// How many of the server's connections go to each port.
std::map<int, int> connections_by_port(const ServerProcess& server) {
    std::map<int, int> ports;
    for (const TcpSocket& socket : tcp_connections_of(server.pid())) ++ports[socket.remote_port];
    return ports;
}

// The client ports of every connection that ever reached a port (also those its stopped
// server never accepted).
std::set<int> peers_of(int port) {
    std::set<int> peers;
    for (const TcpSocket& socket : tcp_sockets())
        if (socket.local_port == port && socket.state != tcp_listening)
            peers.insert(socket.remote_port);
    return peers;
}

// How often each name is stored on the node, in items or users.
std::map<std::string, int> stored_names(TestPgNode& node) {
    std::map<std::string, int> names;
    const std::string rows =
        node.sql("inventory", "SELECT name FROM items UNION ALL SELECT username FROM users");
    std::size_t start = 0;
    for (std::size_t end; (end = rows.find('\n', start)) != std::string::npos; start = end + 1)
        ++names[rows.substr(start, end - start)];
    return names;
}

enum class Failure { Kill, Freeze, Fence, KillWhileIdle };

struct FailoverCase {
    const char* name;
    Failure failure;
};

std::string case_name(const ::testing::TestParamInfo<FailoverCase>& info) {
    return info.param.name;
}

class StoreFailoverTest : public ::testing::TestWithParam<FailoverCase> {
  protected:
    static constexpr int threads = 4;

    void fail_primary(Failure failure) {
        switch (failure) {
            case Failure::Kill:
                database_.primary().kill_all();
                break;
            case Failure::Freeze:
                database_.primary().freeze();
                break;
            case Failure::Fence:
                // As a failover manager fences the old primary: it stays up, taking no writes.
                database_.primary().sql("postgres",
                                        "ALTER SYSTEM SET default_transaction_read_only = on");
                database_.primary().sql("postgres", "SELECT pg_reload_conf()");
                break;
            case Failure::KillWhileIdle:
                // A clean shutdown: every session gets a notice that ends it.
                database_.primary().stop();
                break;
        }
    }

    // Every connection of the server (two per worker) goes to the new primary, and none to the
    // old one.
    void expect_connections_on_the_new_primary() {
        const int old_port = database_.primary().port();
        const int new_port = database_.standby().port();
        EXPECT_TRUE(eventually([&] {
            const std::map<int, int> ports = connections_by_port(server_);
            return ports.count(old_port) == 0 && ports.count(new_port) &&
                   ports.at(new_port) == 2 * threads;
        })) << "connections by port: "
            <<
            [&] {
                std::string text;
                for (const auto& [port, count] : connections_by_port(server_))
                    text += std::to_string(port) + ": " + std::to_string(count) + "  ";
                return text;
            }()
            << "(old primary " << old_port << ", new " << new_port << ")\n"
            << server_.log();
    }

    TestReplicatedPostgres database_;
    ServerProcess server_{{"--data", database_.uri(), "--threads", std::to_string(threads)}};
};

TEST_P(StoreFailoverTest, AcknowledgedChangesAreStoredOnceAndRefusedOnesNotAtAll) {
    const Failure failure = GetParam().failure;
    std::vector<Sent> sent;
    Clock::time_point promoted;
    std::set<int> frozen_peers;
    if (failure == Failure::KillWhileIdle) {
        sent.push_back(send(server_, false, "before"));
        ASSERT_TRUE(acknowledged(sent.back())) << server_.log();
        fail_primary(failure);
        database_.standby().promote();
        promoted = Clock::now();
        std::this_thread::sleep_for(500ms);
        // The one request after the failover finds only closed connections, and is served.
        sent.push_back(send(server_, false, "after"));
        EXPECT_TRUE(acknowledged(sent.back())) << server_.log();
    } else {
        Writers writers(server_, threads);
        const auto began = Clock::now();
        ASSERT_TRUE(eventually([&] { return writers.acknowledged_since(began) >= 40; }))
            << server_.log();
        fail_primary(failure);
        std::this_thread::sleep_for(1s);
        database_.standby().promote();
        promoted = Clock::now();
        ASSERT_TRUE(eventually([&] { return writers.acknowledged_since(promoted) >= 1; }, 60s))
            << server_.log();
        if (failure == Failure::Freeze) frozen_peers = peers_of(database_.primary().port());
        EXPECT_TRUE(eventually([&] { return writers.acknowledged_since(promoted) >= 40; }, 60s));
        sent = writers.stop();
    }

    // Every answer is an acknowledgement or a 503 with its JSON body.
    std::optional<Clock::time_point> first_after;
    for (const Sent& one : sent) {
        ASSERT_TRUE(one.answer) << one.name << " got no answer: " << one.broken << "\n"
                                << server_.log();
        if (!acknowledged(one)) {
            EXPECT_EQ(one.answer->status, 503) << one.name;
            EXPECT_EQ(one.answer->body, unavailable) << one.name;
        } else if (one.ended > promoted && (!first_after || one.ended < *first_after)) {
            first_after = one.ended;
        }
    }
    // Soon after the promotion; a frozen primary first holds the writes in flight for the
    // statement time limit (5 s). Generous bounds: the times are measured by the bench.
    ASSERT_TRUE(first_after);
    EXPECT_LT(*first_after - promoted, failure == Failure::Freeze ? 10s : 5s) << server_.log();

    // On the new primary: everything acknowledged once, nothing refused.
    const std::map<std::string, int> stored = stored_names(database_.standby());
    for (const Sent& one : sent) {
        const auto found = stored.find(one.name);
        const int count = found == stored.end() ? 0 : found->second;
        EXPECT_EQ(count, acknowledged(one) ? 1 : 0)
            << one.name << " answered " << one.answer->status;
    }
    EXPECT_EQ(server_.log().find("commit outcome unknown"), std::string::npos) << server_.log();

    expect_connections_on_the_new_primary();
    if (failure == Failure::Freeze) {
        // Once served by the new primary, no attempt reaches the frozen host again.
        EXPECT_EQ(peers_of(database_.primary().port()), frozen_peers);
    }
}

INSTANTIATE_TEST_SUITE_P(Failures, StoreFailoverTest,
                         ::testing::Values(FailoverCase{"KilledPrimary", Failure::Kill},
                                           FailoverCase{"FrozenPrimary", Failure::Freeze},
                                           FailoverCase{"FencedPrimary", Failure::Fence},
                                           FailoverCase{"IdleServer", Failure::KillWhileIdle}),
                         case_name);

}  // namespace
