#include "store/postgres/pg_version_read.h"

#include <boost/asio/post.hpp>
#include <charconv>
#include <cstring>

namespace asio = boost::asio;

namespace {

// One statement for every organisation, in their order; 0 for one that never changed. For one
// alone, the plainer statement.
constexpr const char* versions_statement =
    "SELECT coalesce(v.version, 0) FROM unnest($1::text[]) WITH ORDINALITY AS o(id, n)"
    " LEFT JOIN item_versions AS v ON v.organization_id = o.id COLLATE \"C\" ORDER BY o.n";
constexpr const char* version_statement =
    "SELECT coalesce(max(version), 0) FROM item_versions WHERE organization_id = $1";

StoreResult<std::vector<std::int64_t>> versions_in(const PgResult& result, std::size_t count) {
    const int rows = PQntuples(result.get());
    if (rows < 0 || static_cast<std::size_t>(rows) != count)
        return StoreError::failed("the database gave " + std::to_string(rows) + " versions for " +
                                  std::to_string(count) + " organisations");
    std::vector<std::int64_t> versions(count);
    for (int row = 0; row < rows; ++row) {
        const char* text = PQgetvalue(result.get(), row, 0);
        std::from_chars(text, text + std::strlen(text), versions[row]);
    }
    return versions;
}

}  // namespace

void PgVersionRead::start(PgPool& pool, const std::vector<std::string>& organization_ids,
                          const asio::any_io_executor& executor, const TransactionTime& time,
                          VersionsDone done) {
    const auto fail = [&](const StoreError& error) {
        asio::post(executor, [done = std::move(done), error] { done(error); });
    };
    StoreResult<PgPool::Lease> lease = pool.lease(time);
    if (!lease) return fail(lease.error());
    StoreStatus sent = organization_ids.size() == 1
                           ? (*lease)->send(version_statement, PgParams().text(organization_ids[0]))
                           : (*lease)->send(versions_statement, PgParams().texts(organization_ids));
    if (!sent) return fail(sent.error());
    std::shared_ptr<PgVersionRead> read;
    try {
        read = std::make_shared<PgVersionRead>(std::move(*lease), organization_ids.size(), executor,
                                               done);
    } catch (const std::exception& e) {
        // The loop cannot watch the connection (out of descriptors, out of memory).
        return fail(
            StoreError::unavailable(std::string("cannot wait for the database: ") + e.what()));
    }
    // The statement time limit, or the request's deadline when that comes first.
    const auto limit = std::chrono::steady_clock::now() + statement_time_limit;
    const bool own_limit = limit <= time.deadline;
    read->deadline_.expires_at(own_limit ? limit : time.deadline);
    read->deadline_.async_wait([weak = std::weak_ptr<PgVersionRead>(read),
                                own_limit](const boost::system::error_code& ec) {
        const auto self = weak.lock();
        if (ec || !self || self->finished_) return;
        self->finish((*self->lease_)->give_up(own_limit));
    });
    read->advance();
    read->started_ = true;
}

PgVersionRead::PgVersionRead(PgPool::Lease lease, std::size_t count,
                             const asio::any_io_executor& executor, VersionsDone done)
    : lease_(std::move(lease)),
      count_(count),
      socket_(executor, (*lease_)->socket()),
      deadline_(executor),
      done_(std::move(done)) {}

PgVersionRead::~PgVersionRead() {
    // The socket is the connection's: it goes back with it, open.
    socket_.release();
}

void PgVersionRead::advance() {
    if (finished_) return;
    bool write = false;
    std::optional<StoreResult<PgResult>> result = (*lease_)->advance(write);
    if (result) {
        if (!*result) return finish(result->error());
        return finish(versions_in(**result, count_));
    }
    const auto type = write ? asio::posix::stream_descriptor::wait_write
                            : asio::posix::stream_descriptor::wait_read;
    // A socket that failed shows as a lost connection in the next step.
    socket_.async_wait(type, [self = shared_from_this()](const boost::system::error_code& ec) {
        if (ec != asio::error::operation_aborted) self->advance();
    });
}

void PgVersionRead::finish(StoreResult<std::vector<std::int64_t>> versions) {
    finished_ = true;
    boost::system::error_code ignored;
    socket_.cancel(ignored);
    deadline_.cancel();
    // The connection goes back before the requests go on, so the next read may have it.
    const VersionsDone done = std::move(done_);
    socket_.release();
    lease_.reset();
    // done runs after start() has returned, never within it.
    if (started_) return done(std::move(versions));
    asio::post(socket_.get_executor(), [done, versions = std::move(versions)] { done(versions); });
}
