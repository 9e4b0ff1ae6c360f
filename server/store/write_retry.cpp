#include "store/write_retry.h"

#include <sys/random.h>

#include <random>

namespace {

// Keys outlive every rerun of their request by far; their table stays small.
constexpr auto keys_kept_for = std::chrono::minutes(10);
constexpr auto key_upkeep_period = std::chrono::minutes(1);
// Between reruns after a lost connection, so a store that fails at once is not hammered.
constexpr auto lost_pause = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

// A pause that grows with each attempt and differs between threads, so two writers that
// collided do not collide again in step.
void pause_before(int attempt) {
    thread_local std::minstd_rand random(std::random_device{}());
    const int ceiling_ms = 1 << std::min(attempt, 6);
    std::uniform_int_distribution<int> microseconds(0, ceiling_ms * 1000);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds(random)));
}

// 128 bits from the system's random source, as 32 hex digits: no two requests of any server
// ever share one.
StoreResult<std::string> new_request_key() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) return StoreError::failed("no random bytes for a request key");
        got += static_cast<std::size_t>(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char byte : bytes) {
        key += digits[byte >> 4];
        key += digits[byte & 0x0F];
    }
    return key;
}

// What one attempt came to.
struct Attempt {
    enum class Result { Done, Refused, Error } result = Result::Error;
    std::string refusal;
    StoreError error;
    bool commit_sent = false;   // the error came from COMMIT
    bool found_stored = false;  // done by an earlier attempt
};

Attempt attempt_write(StoreEngine& engine, const WriteWork& work, WriteTurn turn,
                      const std::string& key, const TransactionTime& time) {
    Attempt attempt;
    StoreResult<std::unique_ptr<StoreTransaction>> begun =
        engine.begin_within(TransactionMode::Write, time);
    if (!begun) {
        attempt.error = begun.error();
        return attempt;
    }
    StoreTransaction& transaction = **begun;
    if (turn == WriteTurn::Users) {
        StoreStatus locked = transaction.lock_users();
        if (!locked) {
            attempt.error = locked.error();
            return attempt;
        }
    }
    StoreResult<bool> claimed = transaction.claim_request(key);
    if (!claimed) {
        attempt.error = claimed.error();
        return attempt;
    }
    if (!*claimed) {
        attempt.result = Attempt::Result::Done;
        attempt.found_stored = true;
        return attempt;
    }
    StoreResult<std::string> verdict = work(transaction);
    if (!verdict) {
        attempt.error = verdict.error();
        return attempt;
    }
    if (!verdict->empty()) {
        attempt.result = Attempt::Result::Refused;
        attempt.refusal = *verdict;
        return attempt;
    }
    const StoreStatus committed = transaction.commit();
    if (committed) {
        attempt.result = Attempt::Result::Done;
        return attempt;
    }
    attempt.error = committed.error();
    attempt.commit_sent = true;
    return attempt;
}

void keep_up_keys(StoreEngine& engine) {
    if (engine.key_upkeep_due(key_upkeep_period))
        engine.forget_request_keys(std::chrono::duration_cast<std::chrono::seconds>(keys_kept_for));
}

StoreOutcome unavailable(StoreEngine& engine, std::string why, Unavailability cause) {
    ++engine.counters().unavailable;
    if (cause == Unavailability::CommitUnknown) ++engine.counters().commit_unknown;
    return StoreOutcome::unavailable(std::move(why), cause);
}

}  // namespace

StoreOutcome outcome_of(const StoreError& error) {
    if (error.kind == StoreError::Kind::Failed) return StoreOutcome::failed(error.message);
    return StoreOutcome::unavailable(error.message, error.cause);
}

void count_unavailable(StoreEngine& engine, const StoreError& error) {
    if (error.kind != StoreError::Kind::Failed) ++engine.counters().unavailable;
}

StoreOutcome run_write(StoreEngine& engine, const WriteWork& work, WriteTurn turn) {
    StoreResult<std::string> key = new_request_key();
    if (!key) return StoreOutcome::failed(key.error().message);
    const auto deadline = Clock::now() + engine.request_time();
    bool commit_unknown = false;
    int conflicts = 0;
    StoreError last;
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            ++engine.counters().reruns;
            if (last.kind == StoreError::Kind::Conflict)
                pause_before(conflicts);
            else
                std::this_thread::sleep_until(std::min(deadline, Clock::now() + lost_pause));
            if (Clock::now() >= deadline) break;
        }
        const Attempt made = attempt_write(engine, work, turn, *key, {deadline, attempt > 0});
        if (made.result == Attempt::Result::Refused) return StoreOutcome::refused(made.refusal);
        if (made.result == Attempt::Result::Done) {
            if (made.found_stored) ++engine.counters().commits_found;
            keep_up_keys(engine);
            return StoreOutcome::done();
        }
        last = made.error;
        if (made.commit_sent && last.dropped) commit_unknown = true;
        if (last.kind == StoreError::Kind::Failed) {
            if (commit_unknown) break;
            return StoreOutcome::failed(last.message);
        }
        if (last.kind == StoreError::Kind::Conflict) {
            if (++conflicts >= write_attempts) break;
            continue;
        }
        // Unavailable: worth another attempt only on a fresh connection, or to learn what
        // became of a commit.
        if (!last.dropped && !commit_unknown) break;
    }
    if (commit_unknown)
        return unavailable(engine,
                           "the commit was cut off and the data store could not be asked in time "
                           "whether it landed (" +
                               last.message + ")",
                           Unavailability::CommitUnknown);
    if (last.kind == StoreError::Kind::Conflict)
        return unavailable(engine,
                           "the data store stayed busy with other changes (" + last.message + ")",
                           Unavailability::Conflict);
    return unavailable(engine, last.message, last.cause);
}
