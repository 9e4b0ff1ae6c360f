#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/https_exchange.h"
#include "server/tls_client.h"
#include "store/item_store.h"
#include "store_opening.h"
#include "support/core/server_process.h"

// Many connections asking for one large answer and never reading it: the server holds one copy
// of it, within its budgets, and keeps serving everybody else.

namespace {

constexpr std::size_t answer_cache = 1024 * 1024;
constexpr std::size_t answer_budget = 6 * 1024 * 1024;

// Adds that many items to the organisation behind the server's back, through the store's own
// rules, in one transaction: each item's answer takes about 120 bytes.
void fill(const std::string& data_file, const std::string& organization, int count) {
    StoreOpening opening;
    opening.create = false;
    std::string error;
    const std::unique_ptr<StoreEngine> engine = open_store(data_file, opening, error);
    ASSERT_TRUE(engine) << error;
    std::vector<ItemChange> changes(count);
    for (int i = 0; i < count; ++i) {
        changes[i].name = "a part with a name of some length " + std::to_string(i);
        changes[i].quantity = i;
        changes[i].price = 2.5;
        changes[i].organization_id = organization;
    }
    ASSERT_EQ(ItemStore(*engine).apply(organization, changes).status, StoreOutcome::Status::Done);
}

// The process's resident set, in bytes.
std::size_t resident_bytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
}

std::string get_items(const std::string& organization) {
    return "GET /inventory/get_items?organization_id=" + organization +
           " HTTP/1.1\r\nHost: x\r\n\r\n";
}

// The environment variable set while it lives, as it was afterwards.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(AnswerBudgetTest, SilentReadersOfALargeAnswerHoldOneCopyWithinTheBudgets) {
    // The sanitizer's allocator keeps freed blocks aside to catch late uses; for the resident
    // set to show what the server holds, it must reuse them as a plain allocator would.
    const ScopedVariable plain_allocator(
        "ASAN_OPTIONS", "detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
    ServerProcess server({"--threads", "2", "--answer-cache", std::to_string(answer_cache),
                          "--answer-budget", std::to_string(answer_budget)});
    fill(server.data_file(), "big", 32000);
    fill(server.data_file(), "other-big", 32000);
    fill(server.data_file(), "probe", 2);
    const auto fetch = [&](const std::string& organization) {
        return exchange(
            server.port(), server.ca_file(),
            request_bytes("GET", "/inventory/get_items?organization_id=" + organization));
    };
    // Larger than the cache, and more than half the budget.
    const std::size_t big = fetch("big").body.size();
    ASSERT_GT(big, answer_cache);
    ASSERT_GT(2 * big, answer_budget);
    const std::string probe = fetch("probe").body;
    const std::size_t before = resident_bytes(server.pid());

    // Each reader asks, reads the head of its answer, and stops reading.
    constexpr int readers = 16;
    std::vector<std::unique_ptr<TlsClient>> silent;
    TlsClient::Options small_window;
    small_window.receive_buffer = 4096;
    for (int i = 0; i < readers; ++i) {
        silent.push_back(
            std::make_unique<TlsClient>(server.port(), server.ca_file(), small_window));
        ASSERT_TRUE(silent.back()->handshake());
        silent.back()->send(get_items("big"));
        ASSERT_EQ(silent.back()->read_head().status, 200) << "reader " << i;
    }
    // One copy of the answer, one build's leftovers and the connections' buffers: far from a
    // copy per reader.
    const std::size_t grown = resident_bytes(server.pid()) - before;
    EXPECT_LT(grown, answer_budget + answer_cache + 4 * big) << "grew by " << grown << " bytes";

    // Another organisation is served meanwhile; another large answer does not fit beside the
    // one being written, and says so.
    EXPECT_EQ(fetch("probe").body, probe);
    const WireAnswer refused = fetch("other-big");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body,
              R"({"success": false, "error": "the server is busy writing other answers; try )"
              R"(again later"})");

    // Once the readers are gone, their share comes back.
    silent.clear();
    WireAnswer answered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        answered = fetch("other-big");
    } while (answered.status == 503 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(answered.status, 200);
    EXPECT_TRUE(server.wait_for_log(
        "get_items answered 503: its answer of " + std::to_string(answered.body.size()) +
        " bytes does not fit in the answer budget (" + std::to_string(big) + " of " +
        std::to_string(answer_budget) + " bytes being written; --answer-budget)\n"))
        << server.log();
}

}  // namespace
