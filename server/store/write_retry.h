#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "store/store_engine.h"
#include "store/store_outcome.h"

// The rules of one write: reads and writes on the transaction, then either "" (commit) or why
// the request is refused (roll back, nothing changed).
using WriteWork = std::function<StoreResult<std::string>(StoreTransaction&)>;

// How often a write whose transaction lost to another one is tried in all before it is
// answered as unavailable.
constexpr int write_attempts = 10;

// Which writers a write takes turns with before it reads anything.
enum class WriteTurn { None, Users };

// Runs the work in a Write transaction and commits it, within the engine's request time.
// Every attempt first stores the request's key, made here, so the request lands once: a
// conflict with another transaction (also at commit) runs the whole work again after a short
// random pause, a bounded number of times; a connection lost before COMMIT was sent runs it
// again on a fresh connection; a connection lost during COMMIT is followed by a rerun whose
// key tells whether the commit landed (then it is done). Only when the store cannot be asked
// within the request time is a sent commit answered unavailable, as CommitUnknown.
StoreOutcome run_write(StoreEngine& engine, const WriteWork& work,
                       WriteTurn turn = WriteTurn::None);

// The outcome of a store error outside a write: Conflict and Unavailable are both unavailable.
StoreOutcome outcome_of(const StoreError& error);

// Counts an error that ends a store call as unavailable.
void count_unavailable(StoreEngine& engine, const StoreError& error);

// Runs a read in a Read transaction; a read whose connection was lost runs again on a fresh
// one while the request time lasts.
template <class T>
StoreResult<T> run_read(StoreEngine& engine,
                        const std::function<StoreResult<T>(StoreTransaction&)>& read) {
    const auto deadline = std::chrono::steady_clock::now() + engine.request_time();
    for (int attempt = 0;; ++attempt) {
        StoreResult<std::unique_ptr<StoreTransaction>> transaction =
            engine.begin_within(TransactionMode::Read, {deadline, attempt > 0});
        StoreError error;
        if (transaction) {
            StoreResult<T> value = read(**transaction);
            if (value) return value;
            error = value.error();
        } else {
            error = transaction.error();
        }
        if (!error.dropped || std::chrono::steady_clock::now() >= deadline) {
            count_unavailable(engine, error);
            return error;
        }
        ++engine.counters().reruns;
    }
}
