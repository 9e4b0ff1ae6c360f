#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store_result.h"
#include "store/store_transaction.h"

// Takes the versions of organisations read together, in their order.
using VersionsDone = std::function<void(StoreResult<std::vector<std::int64_t>>)>;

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

    // Reads the organisations' versions together for a thread that runs the executor's loop,
    // without keeping it waiting where the engine can: done runs on that thread after this
    // returns.
    virtual void read_versions(const std::vector<std::string>& organization_ids,
                               const boost::asio::any_io_executor& executor, VersionsDone done);
};
