#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "store/store_engine.h"

// The version reads of requests, shared, for an engine where each read is a round trip: one
// thread reads for every request waiting, in one statement for every organisation asked for
// meanwhile. A request joins the next read to begin after it asked, never one under way, which
// may have begun before a change acknowledged to the client; so no request is given a version
// older than what was acknowledged before it asked. A read that fails is run again at once for
// the requests waiting on it (and those that asked meanwhile) while its first attempt began
// less than retry_window ago, up to three attempts in all; then they get its error.
class SharedVersionReads {
  public:
    using Done = std::function<void(StoreResult<std::int64_t>)>;

    static constexpr std::size_t most_organizations_per_read = 256;
    static constexpr int attempts = 3;
    static constexpr std::chrono::seconds retry_window{5};

    explicit SharedVersionReads(StoreEngine& engine) : engine_(engine) {}
    ~SharedVersionReads();
    SharedVersionReads(const SharedVersionReads&) = delete;
    SharedVersionReads& operator=(const SharedVersionReads&) = delete;

    // done is called from the reading thread with the organisation's version, from a read that
    // began after this call.
    void read(const std::string& organization_id, Done done);

  private:
    struct Asked {
        std::string organization_id;
        Done done;
    };
    // One read: the organisations in it, and who waits for which.
    struct Batch {
        std::vector<std::string> organizations;
        std::vector<std::pair<std::size_t, Done>> waiting;
    };

    void run();
    // Under the lock: moves what was asked into the batch, as far as it takes more.
    void take_into(Batch& batch);
    StoreResult<std::vector<std::int64_t>> read_versions(const Batch& batch);

    StoreEngine& engine_;
    std::mutex lock_;
    std::condition_variable asked_;
    std::vector<Asked> queue_;
    bool stopping_ = false;
    std::thread reader_;  // started by the first read
};
