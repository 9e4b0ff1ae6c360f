#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/store_result.h"

struct PgConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct PgResultClearer {
    void operator()(PGresult* result) const { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, PgResultClearer>;

// The parameters of one statement, as text.
class PgParams {
  public:
    PgParams& text(const std::string& value);
    PgParams& optional_text(const std::optional<std::string>& value);
    PgParams& integer(std::int64_t value);
    PgParams& real(double value);

    // libpq takes text parameters as C strings: a text holding U+0000 would be cut short.
    bool holds_nul() const { return holds_nul_; }
    std::vector<const char*> pointers() const;
    int count() const { return static_cast<int>(values_.size()); }

  private:
    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    bool holds_nul_ = false;
};

// How long one statement may take, sending to answer, before the connection is given up and
// the request answered as unavailable; so a database that stops answering cannot hold a
// worker thread for long.
constexpr std::chrono::seconds statement_time_limit{5};

// One connection to the database, used by one thread at a time. Statements are prepared once
// per connection and run without blocking past the time limit.
class PgConnection {
  public:
    explicit PgConnection(PGconn* connection);

    // Runs one statement with parameters.
    StoreResult<PgResult> run(const std::string& sql, const PgParams& params = {});
    // Runs statements without parameters (BEGIN, COMMIT, the layout).
    StoreResult<PgResult> command(const std::string& sql);

    // A statement run without waiting, for a caller with an event loop of its own: send() it,
    // then advance() each time the socket is ready, until that gives the result. Prepared once
    // per connection, as run() does.
    StoreStatus send(const std::string& sql, const PgParams& params);
    // nullopt while the answer is still to come: then wait until the socket is readable, or
    // also writable when write is set.
    std::optional<StoreResult<PgResult>> advance(bool& write);
    // Gives the connection up (its statement took too long).
    StoreError give_up(const std::string& why) { return lose(why); }
    int socket() const { return PQsocket(connection_.get()); }

    // The connection can no longer be used (lost, timed out, or left mid-answer).
    bool lost() const;
    // For a connection that lay idle: whether the server has closed it meanwhile (a restart
    // or an administrator's termination shows as an unread message or the end of the stream).
    bool closed_while_idle();
    // Outside any transaction and usable again.
    bool reusable() const;

    PGconn* get() const { return connection_.get(); }

  private:
    StoreResult<PgResult> await_result(const std::chrono::steady_clock::time_point& deadline);
    // Of the results of one statement, keeps the first failure, or else the last result.
    static void keep(PgResult& kept, PgResult result);
    // What the statement gave, once every result is in.
    StoreResult<PgResult> outcome(PgResult kept);
    StoreError lose(const std::string& why);
    bool wait_for(short events, const std::chrono::steady_clock::time_point& deadline,
                  short& happened);

    std::unique_ptr<PGconn, PgConnectionCloser> connection_;
    std::unordered_map<std::string, std::string> prepared_;
    bool lost_ = false;
    StoreStatus send_prepared(const std::string& name, const PgParams& params);

    // Of a statement sent by send(): whether it is all sent, and its results so far; while it
    // is being prepared, what it waits to be sent with.
    bool sent_ = false;
    PgResult sent_results_;
    struct Preparing {
        std::string sql;
        std::string name;
        PgParams params;
    };
    std::optional<Preparing> preparing_;
};

// libpq's messages end in a newline and may span lines; the log takes one line per note.
std::string one_line(const std::string& text);

// What a failed result or a failed connection means for the store: serialization failures
// and deadlocks are conflicts, a connection that went or a server shutting down or refusing
// for now are unavailable, the rest failed.
StoreError pg_error(const PGresult* result, PGconn* connection);
