#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "store/postgres/pg_pool.h"
#include "store/store_engine.h"

// The store in a PostgreSQL database, shared by any number of servers.
class PgEngine : public StoreEngine {
  public:
    // Whether --data names a PostgreSQL database rather than a file.
    static bool is_uri(const std::string& data);

    // Connects to the database the URI names (libpq takes the password from the URI,
    // PGPASSFILE or ~/.pgpass), checks that it is UTF8 and its layout, laying it out with
    // create. Null with error set otherwise; the error never holds the URI, which may carry a
    // password. connections: how many the server keeps; note: the pool's reachability notes.
    static std::unique_ptr<PgEngine> open(const std::string& uri, bool create,
                                          std::size_t connections, PgPool::Note note,
                                          std::string& error);

    StoreResult<std::unique_ptr<StoreTransaction>> begin(TransactionMode mode) override;
    bool reads_are_round_trips() const override { return true; }
    void read_versions(const std::vector<std::string>& organization_ids,
                       const boost::asio::any_io_executor& executor, VersionsDone done) override;

  private:
    explicit PgEngine(std::unique_ptr<PgPool> pool) : pool_(std::move(pool)) {}

    std::unique_ptr<PgPool> pool_;
};
