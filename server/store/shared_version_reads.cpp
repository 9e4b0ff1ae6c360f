#include "store/shared_version_reads.h"

#include "store/write_retry.h"

// A read under way on a lane. Should its thread's loop go away with the read unfinished (the
// server stopping), the lane is left idle and its waiters, whose connections went too, dropped.
class SharedVersionReads::Reading {
  public:
    explicit Reading(std::shared_ptr<Lane> lane) : lane_(std::move(lane)) {}
    ~Reading() {
        if (!lane_) return;
        lane_->reading = false;
        lane_->next.clear();
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

    // The read came back: the lane is the finisher's.
    std::shared_ptr<Lane> take() { return std::move(lane_); }

  private:
    std::shared_ptr<Lane> lane_;
};

std::shared_ptr<SharedVersionReads::Lane> SharedVersionReads::lane_of(
    const boost::asio::any_io_executor& executor) {
    const void* key = &executor.context();
    std::lock_guard<std::mutex> guard(lock_);
    std::shared_ptr<Lane>& lane = lanes_[key];
    if (!lane) {
        lane = std::make_shared<Lane>();
        lane->executor = executor;
    }
    return lane;
}

void SharedVersionReads::read(const std::string& organization_id,
                              const boost::asio::any_io_executor& executor, Done done) {
    const std::shared_ptr<Lane> lane = lane_of(executor);
    if (lane->reading) {
        // The read under way may have begun before this request: it waits for the next one.
        lane->next.push_back({organization_id, std::move(done)});
        return;
    }
    Batch batch;
    batch.organizations.push_back(organization_id);
    batch.waiting.emplace_back(0, std::move(done));
    batch.deadline = std::chrono::steady_clock::now() + engine_.request_time();
    begin(lane, std::move(batch));
}

void SharedVersionReads::take_into(Lane& lane, Batch& batch) {
    std::unordered_map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < batch.organizations.size(); ++i)
        places.emplace(batch.organizations[i], i);
    std::vector<Waiter> left;
    for (Waiter& waiter : lane.next) {
        auto place = places.find(waiter.organization_id);
        if (place == places.end()) {
            if (batch.organizations.size() == most_organizations_per_read) {
                left.push_back(std::move(waiter));
                continue;
            }
            place = places.emplace(waiter.organization_id, batch.organizations.size()).first;
            batch.organizations.push_back(waiter.organization_id);
        }
        batch.waiting.emplace_back(place->second, std::move(waiter.done));
    }
    lane.next = std::move(left);
}

void SharedVersionReads::begin(const std::shared_ptr<Lane>& lane, Batch batch) {
    lane->reading = true;
    // A rerun waits for a connection, within the request time, as any read's rerun does.
    const TransactionTime time{batch.deadline, batch.attempt > 0};
    ++batch.attempt;
    auto reading = std::make_shared<Reading>(lane);
    const std::vector<std::string> organizations = batch.organizations;
    engine_.read_versions(organizations, lane->executor, time,
                          [this, reading, batch = std::move(batch)](
                              StoreResult<std::vector<std::int64_t>> versions) mutable {
                              finished(reading->take(), std::move(batch), versions);
                          });
}

void SharedVersionReads::finished(const std::shared_ptr<Lane>& lane, Batch batch,
                                  const StoreResult<std::vector<std::int64_t>>& versions) {
    if (!versions && versions.error().dropped &&
        std::chrono::steady_clock::now() < batch.deadline) {
        // Whoever asked meanwhile asked before this attempt begins: they come along.
        ++engine_.counters().reruns;
        take_into(*lane, batch);
        return begin(lane, std::move(batch));
    }
    if (!versions) count_unavailable(engine_, versions.error());
    lane->reading = false;
    if (!lane->next.empty()) {
        Batch next;
        take_into(*lane, next);
        next.deadline = std::chrono::steady_clock::now() + engine_.request_time();
        begin(lane, std::move(next));
    }
    for (auto& [place, done] : batch.waiting) {
        if (versions)
            done((*versions)[place]);
        else
            done(versions.error());
    }
}
