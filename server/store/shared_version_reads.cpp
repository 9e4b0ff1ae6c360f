#include "store/shared_version_reads.h"

#include <unordered_map>

SharedVersionReads::~SharedVersionReads() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    asked_.notify_all();
    if (reader_.joinable()) reader_.join();
}

void SharedVersionReads::read(const std::string& organization_id, Done done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        queue_.push_back({organization_id, std::move(done)});
        if (!reader_.joinable()) reader_ = std::thread([this] { run(); });
    }
    asked_.notify_one();
}

void SharedVersionReads::take_into(Batch& batch) {
    std::unordered_map<std::string, std::size_t> places;
    for (std::size_t i = 0; i < batch.organizations.size(); ++i)
        places.emplace(batch.organizations[i], i);
    std::vector<Asked> left;
    for (Asked& asked : queue_) {
        auto place = places.find(asked.organization_id);
        if (place == places.end()) {
            if (batch.organizations.size() == most_organizations_per_read) {
                left.push_back(std::move(asked));
                continue;
            }
            place = places.emplace(asked.organization_id, batch.organizations.size()).first;
            batch.organizations.push_back(asked.organization_id);
        }
        batch.waiting.emplace_back(place->second, std::move(asked.done));
    }
    queue_ = std::move(left);
}

StoreResult<std::vector<std::int64_t>> SharedVersionReads::read_versions(const Batch& batch) {
    StoreResult<std::unique_ptr<StoreTransaction>> transaction =
        engine_.begin(TransactionMode::Read);
    if (!transaction) return transaction.error();
    return (*transaction)->versions_of(batch.organizations);
}

void SharedVersionReads::run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        asked_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        Batch batch;
        take_into(batch);
        guard.unlock();
        const auto began = std::chrono::steady_clock::now();
        StoreResult<std::vector<std::int64_t>> versions = read_versions(batch);
        for (int attempt = 1; !versions && attempt < attempts &&
                              std::chrono::steady_clock::now() - began < retry_window;
             ++attempt) {
            // Whoever asked meanwhile asked before this attempt begins: they come along.
            guard.lock();
            take_into(batch);
            guard.unlock();
            versions = read_versions(batch);
        }
        for (auto& [place, done] : batch.waiting) {
            // A waiter that cannot take its answer (out of memory) must not end the reads of
            // all the others.
            try {
                if (versions)
                    done((*versions)[place]);
                else
                    done(versions.error());
            } catch (const std::exception&) {
            }
        }
        guard.lock();
    }
}
