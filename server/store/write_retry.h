#pragma once

#include <functional>
#include <string>

#include "store/store_engine.h"
#include "store/store_outcome.h"

// The rules of one write: reads and writes on the transaction, then either "" (commit) or why
// the request is refused (roll back, nothing changed).
using WriteWork = std::function<StoreResult<std::string>(StoreTransaction&)>;

// How often a write whose transaction lost to another one is tried in all before it is
// answered as unavailable.
constexpr int write_attempts = 10;

// Runs the work in a Write transaction and commits it. A conflict with another transaction
// (serialization failure or deadlock, also at commit) runs the whole work again on a fresh
// transaction, a bounded number of times with a short random pause. A connection lost during
// the commit is not retried: the change may have landed, and must not land twice.
StoreOutcome run_write(StoreEngine& engine, const WriteWork& work);

// The outcome of a store error outside a write: Conflict and Unavailable are both unavailable.
StoreOutcome outcome_of(const StoreError& error);
