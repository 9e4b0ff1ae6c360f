#pragma once

#include <libpq-fe.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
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
    // The texts as one text[] value: one statement for any number of them.
    PgParams& texts(const std::vector<std::string>& values);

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
// its host counted as one that missed a deadline; so a database that stops answering cannot
// hold a worker thread for long.
constexpr std::chrono::seconds statement_time_limit{5};

// Where notices of the database go: one line each.
using PgNoticeSink = std::function<void(const std::string&)>;

// One connection to the database, used by one thread at a time. Statements are prepared once
// per connection and run without blocking past their deadline. A connection is given up
// (lost) when it breaks, when the server ends it or turns read-only, and when a statement
// misses its deadline; the pool then drops it.
class PgConnection {
  public:
    using Clock = std::chrono::steady_clock;

    // Takes a connection being made or made; host: its place in the URI's host list.
    PgConnection(PGconn* connection, std::size_t host, PgNoticeSink notices);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with parameters, by the deadline at the latest (and within the
    // statement time limit).
    StoreResult<PgResult> run(const std::string& sql, const PgParams& params = {},
                              Clock::time_point deadline = Clock::time_point::max());
    // Runs statements without parameters (BEGIN, COMMIT, the layout).
    StoreResult<PgResult> command(const std::string& sql,
                                  Clock::time_point deadline = Clock::time_point::max());
    // The SQLSTATE of the last statement that failed with an answer of the server.
    const std::string& last_state() const { return last_state_; }

    // A statement run without waiting, for a caller with an event loop of its own: send() it,
    // then advance() each time the socket is ready, until that gives the result. Prepared once
    // per connection, as run() does; the caller keeps the statement time limit.
    StoreStatus send(const std::string& sql, const PgParams& params);
    // nullopt while the answer is still to come: then wait until the socket is readable, or
    // also writable when write is set.
    std::optional<StoreResult<PgResult>> advance(bool& write);
    // Gives the connection up: its statement did not answer within the statement time limit
    // (own_limit), or the request's time.
    StoreError give_up(bool own_limit);
    int socket() const { return PQsocket(connection_.get()); }

    // The connection can no longer be used.
    bool lost() const;
    // Why it was given up: a text for the log and the cause for the answer.
    const std::string& lost_reason() const { return lost_reason_; }
    Unavailability lost_cause() const { return lost_cause_; }
    // A statement ran past its deadline: the host may have stopped answering.
    bool missed_deadline() const { return missed_deadline_; }
    // For a connection that lay idle: whether the server closed it meanwhile (a restart or
    // an administrator's termination shows as a closing notice or the end of the stream), or
    // it turned read-only. Gives the connection up if so.
    bool usable_after_idle();
    // Outside any transaction, on a server that still takes writes; gives the connection up
    // otherwise.
    bool reusable();
    // The server says it takes no writes now (a standby, or a primary fenced read-only).
    bool read_only() const;

    PGconn* get() const { return connection_.get(); }
    std::size_t host() const { return host_; }
    // HOST:PORT of the server, as libpq reached it.
    std::string label() const;
    // Notices go to the sink once the connection is made.
    void pass_notices();

  private:
    static void receive_notice(void* self, const PGresult* notice);
    StoreResult<PgResult> await_result(Clock::time_point deadline, bool own_limit);
    StoreError failure(const PGresult* result);
    StoreError lose(const std::string& why, Unavailability cause = Unavailability::Unreachable);
    bool wait_for(short events, Clock::time_point deadline, short& happened);
    Clock::time_point deadline_of(Clock::time_point deadline, bool& own_limit) const;
    StoreStatus send_prepared(const std::string& name, const PgParams& params);

    std::unique_ptr<PGconn, PgConnectionCloser> connection_;
    std::size_t host_;
    PgNoticeSink notices_;
    bool passing_notices_ = false;
    std::unordered_map<std::string, std::string> prepared_;
    bool lost_ = false;
    std::string closing_;  // the notice by which the server said it ends the session
    bool missed_deadline_ = false;
    std::string lost_reason_;
    Unavailability lost_cause_ = Unavailability::Unreachable;
    std::string last_state_;
    // Of a statement sent by send(): whether it is all sent, and the result kept so far; while
    // it is being prepared, what it waits to be sent with.
    bool sent_ = false;
    PgResult sent_result_;
    struct Preparing {
        std::string sql;
        std::string name;
        PgParams params;
    };
    std::optional<Preparing> preparing_;
};

// libpq's messages end in a newline and may span lines; the log takes one line per note.
std::string one_line(const std::string& text);
