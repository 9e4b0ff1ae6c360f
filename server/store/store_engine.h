#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store_counters.h"
#include "store/store_result.h"
#include "store/store_transaction.h"

// Takes the versions of organisations read together, in their order.
using VersionsDone = std::function<void(StoreResult<std::vector<std::int64_t>>)>;

// How long a transaction's work may take in all, and whether beginning it may wait for a store
// that cannot be reached now.
struct TransactionTime {
    std::chrono::steady_clock::time_point deadline;
    // Set for a rerun of work whose connection went: it waits, up to the deadline, for a
    // connection to be had again. A first attempt fails at once instead.
    bool wait_for_store = false;
};

// Where the data lives: an SQLite file or a PostgreSQL database. Safe to use from any thread;
// each transaction belongs to the thread that began it. It also keeps what the rules above
// the engines share: the time a request may take and the figures they count.
class StoreEngine {
  public:
    virtual ~StoreEngine() = default;

    // Never waits to connect: while the store cannot be reached, this fails as Unavailable at
    // once. Its statements may take up to the request time.
    StoreResult<std::unique_ptr<StoreTransaction>> begin(TransactionMode mode) {
        return begin_within(mode, {std::chrono::steady_clock::now() + request_time(), false});
    }
    virtual StoreResult<std::unique_ptr<StoreTransaction>> begin_within(
        TransactionMode mode, const TransactionTime& time) = 0;

    // Forgets the request keys stored longer ago than age, in a transaction of its own; a
    // failure only means they are forgotten later.
    virtual void forget_request_keys(std::chrono::seconds age) = 0;

    // Whether every read is a round trip to a database server, so that reads several requests
    // need are worth sharing; false for a file read in this process.
    virtual bool reads_are_round_trips() const { return false; }

    // Reads the organisations' versions together for a thread that runs the executor's loop,
    // without keeping it waiting where the engine can (only for a connection, when time says
    // to wait for the store): done runs on that thread after this returns.
    virtual void read_versions(const std::vector<std::string>& organization_ids,
                               const boost::asio::any_io_executor& executor,
                               const TransactionTime& time, VersionsDone done);

    // How long one request may take at the store, reruns included.
    std::chrono::milliseconds request_time() const {
        return std::chrono::milliseconds(request_time_ms_.load());
    }
    void set_request_time(std::chrono::milliseconds time) { request_time_ms_ = time.count(); }

    StoreCounters& counters() { return counters_; }
    const StoreCounters& counters() const { return counters_; }

    // True for one caller at most once per period: whose turn it is to forget old keys.
    bool key_upkeep_due(std::chrono::steady_clock::duration period) {
        const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
        std::int64_t last = last_key_upkeep_.load();
        if (last != 0 && now - last < period.count()) return false;
        return last_key_upkeep_.compare_exchange_strong(last, now);
    }

  private:
    std::atomic<std::int64_t> request_time_ms_{20000};
    StoreCounters counters_;
    std::atomic<std::int64_t> last_key_upkeep_{0};
};
