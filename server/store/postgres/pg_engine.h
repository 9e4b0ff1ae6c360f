#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "log/line_budget.h"
#include "store/postgres/pg_hosts.h"
#include "store/postgres/pg_pool.h"
#include "store/store_engine.h"

struct StoreOpening;

// The store in a PostgreSQL database, shared by any number of servers, on one host or on
// several of which one takes writes (a primary and its standbys).
class PgEngine : public StoreEngine {
  public:
    // Whether --data names a PostgreSQL database rather than a file.
    static bool is_uri(const std::string& data);

    // Connects to the database the URI names (libpq takes the password from the URI,
    // PGPASSFILE or ~/.pgpass), on a host that takes writes; checks that it is UTF8 and its
    // layout, laying it out when the opening says create. Null with error set otherwise; the
    // error never holds the URI, which may carry a password. When the opening says to serve
    // while unreachable, no host that takes writes is no error: the engine answers unavailable
    // until one does, and checks the layout then. A host that answered and refused the login
    // (a wrong password, no such database) is one still.
    static std::unique_ptr<PgEngine> open(const std::string& uri, const StoreOpening& opening,
                                          std::string& error);
    ~PgEngine() override;

    StoreResult<std::unique_ptr<StoreTransaction>> begin_within(
        TransactionMode mode, const TransactionTime& time) override;
    void forget_request_keys(std::chrono::seconds age) override;
    bool reads_are_round_trips() const override { return true; }
    void read_versions(const std::vector<std::string>& organization_ids,
                       const boost::asio::any_io_executor& executor, const TransactionTime& time,
                       VersionsDone done) override;

  private:
    PgEngine(std::unique_ptr<PgHosts> hosts, bool create,
             std::function<void(const std::string&)> note);
    PgHostAttempt connect_one(std::size_t host, const std::atomic<bool>& stopping);
    std::string settle_layout_once(PgConnection& connection);
    void pass_notice(const std::string& line);

    std::unique_ptr<PgHosts> hosts_;
    bool create_;
    std::function<void(const std::string&)> note_;
    LineBudget notice_budget_{5};
    std::atomic<bool> starting_{true};
    std::mutex layout_lock_;
    std::atomic<bool> layout_settled_{false};
    std::unique_ptr<PgPool> pool_;  // last: its connectors use the members above
};
