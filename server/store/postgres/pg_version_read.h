#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/postgres/pg_pool.h"
#include "store/store_engine.h"

// One read of organisations' versions on a leased connection, for a thread with an event loop:
// the statement is sent, and the loop wakes the thread when the answer is in, so the thread
// serves others meanwhile instead of waiting. Within the statement time limit, or the
// connection is given up.
class PgVersionRead : public std::enable_shared_from_this<PgVersionRead> {
  public:
    // done runs on the executor's thread, after this returns. time: the request's deadline, and
    // whether to wait for a connection (a rerun).
    static void start(PgPool& pool, const std::vector<std::string>& organization_ids,
                      const boost::asio::any_io_executor& executor, const TransactionTime& time,
                      VersionsDone done);

    PgVersionRead(PgPool::Lease lease, std::size_t count,
                  const boost::asio::any_io_executor& executor, VersionsDone done);
    ~PgVersionRead();
    PgVersionRead(const PgVersionRead&) = delete;
    PgVersionRead& operator=(const PgVersionRead&) = delete;

  private:
    void advance();
    void finish(StoreResult<std::vector<std::int64_t>> versions);

    std::optional<PgPool::Lease> lease_;
    std::size_t count_;
    boost::asio::posix::stream_descriptor socket_;
    boost::asio::steady_timer deadline_;
    VersionsDone done_;
    bool started_ = false;
    bool finished_ = false;
};
