#include "store/write_retry.h"

#include <chrono>
#include <random>
#include <thread>

#include "metrics/server_figures.h"

namespace {

// A pause that grows with each attempt and differs between threads, so two writers that
// collided do not collide again in step.
void pause_before(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const int ceiling_ms = 1 << std::min(attempt, 6);
    std::uniform_int_distribution<int> microseconds(0, ceiling_ms * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
}

}  // namespace

StoreOutcome outcome_of(const StoreError& error) {
    if (error.kind == StoreError::Kind::Failed) return StoreOutcome::failed(error.message);
    return StoreOutcome::unavailable(error.message);
}

StoreOutcome run_write(StoreEngine& engine, const WriteWork& work) {
    StoreError last;
    for (int attempt = 0; attempt < write_attempts; ++attempt) {
        if (attempt > 0) {
            server_figures::store_retries().add();
            pause_before(attempt);
        }
        StoreResult<std::unique_ptr<StoreTransaction>> transaction =
            engine.begin(TransactionMode::Write);
        if (!transaction) {
            last = transaction.error();
        } else {
            StoreResult<std::string> verdict = work(**transaction);
            if (verdict && !verdict->empty()) return StoreOutcome::refused(*verdict);
            if (!verdict) {
                last = verdict.error();
            } else {
                const StoreStatus committed = (*transaction)->commit();
                if (committed) return StoreOutcome::done();
                last = committed.error();
            }
        }
        if (last.kind != StoreError::Kind::Conflict) return outcome_of(last);
    }
    return StoreOutcome::unavailable("the data store stayed busy with other changes (" +
                                     last.message + ")");
}
