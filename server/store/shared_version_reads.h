#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "store/store_engine.h"

// The version reads of requests, shared, for an engine where each read is a round trip. Each
// thread with an event loop (a server worker) has at most one read under way, which it does not
// wait for: the loop wakes it when the answer is in. A request joins the next read of its
// thread to begin after it asked, never one under way, which may have begun before a change
// acknowledged to the client; so no request is given a version older than what was
// acknowledged before it asked. Each read asks for every organisation its requests want, in one
// statement. A read whose connection was lost is run again on another for the requests waiting
// on it (and those that asked meanwhile), as any read is, while the engine's request time from
// its first attempt lasts; then, or on any other error, they get the error.
class SharedVersionReads {
  public:
    using Done = std::function<void(StoreResult<std::int64_t>)>;

    static constexpr std::size_t most_organizations_per_read = 256;

    explicit SharedVersionReads(StoreEngine& engine) : engine_(engine) {}
    SharedVersionReads(const SharedVersionReads&) = delete;
    SharedVersionReads& operator=(const SharedVersionReads&) = delete;

    // From the thread running the executor's loop: gives done the organisation's version from
    // a read that begins after this call, on this thread, after this returns.
    void read(const std::string& organization_id, const boost::asio::any_io_executor& executor,
              Done done);

  private:
    struct Waiter {
        std::string organization_id;
        Done done;
    };
    // One read: the organisations in it, and who waits for which.
    struct Batch {
        std::vector<std::string> organizations;
        std::vector<std::pair<std::size_t, Done>> waiting;
        // The end of the request time, from the first attempt.
        std::chrono::steady_clock::time_point deadline;
        int attempt = 0;
    };
    // The reads of one thread: only that thread touches it.
    struct Lane {
        boost::asio::any_io_executor executor;
        bool reading = false;
        std::vector<Waiter> next;  // asked while a read was under way
    };
    class Reading;

    std::shared_ptr<Lane> lane_of(const boost::asio::any_io_executor& executor);
    void begin(const std::shared_ptr<Lane>& lane, Batch batch);
    void finished(const std::shared_ptr<Lane>& lane, Batch batch,
                  const StoreResult<std::vector<std::int64_t>>& versions);
    // Moves the lane's waiters into the batch, as far as it takes more.
    static void take_into(Lane& lane, Batch& batch);

    StoreEngine& engine_;
    std::mutex lock_;  // over the lanes, not what is in them
    std::unordered_map<const void*, std::shared_ptr<Lane>> lanes_;
};
