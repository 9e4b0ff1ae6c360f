#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/store_engine.h"

// Whether the store takes a write now: a Write transaction begun, checked (a database fenced
// read-only fails here) and committed. Checks run on a thread of their own, one at a time, so a
// store that hangs holds that thread and never the caller's; callers arriving during a check
// wait for the next one, so each hears of a state no older than its call.
class HealthProbe {
  public:
    // Told "" when healthy, else why not; on the probe's thread.
    using Done = std::function<void(const std::string& problem)>;

    explicit HealthProbe(StoreEngine& store);
    ~HealthProbe();
    HealthProbe(const HealthProbe&) = delete;
    HealthProbe& operator=(const HealthProbe&) = delete;

    void check(Done done);

  private:
    void run();
    std::string probe();

    StoreEngine& store_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::vector<Done> waiting_;
    bool stopping_ = false;
    std::thread thread_;
};
