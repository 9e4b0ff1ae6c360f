#pragma once

#include <memory>
#include <string>

#include "store/store_result.h"
#include "store/store_transaction.h"

// Where the data lives: an SQLite file or a PostgreSQL database. Safe to use from any thread;
// each transaction belongs to the thread that began it.
class StoreEngine {
  public:
    virtual ~StoreEngine() = default;

    // Never waits to connect: while the store cannot be reached, this fails as Unavailable at
    // once.
    virtual StoreResult<std::unique_ptr<StoreTransaction>> begin(TransactionMode mode) = 0;

    // Whether every read is a round trip to a database server, so that reads several requests
    // need are worth sharing; false for a file read in this process.
    virtual bool reads_are_round_trips() const { return false; }
};
