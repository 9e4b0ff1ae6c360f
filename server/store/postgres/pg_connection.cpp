#include "store/postgres/pg_connection.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "common/number_text.h"

namespace {

bool starts_with(const std::string& text, const char* start) { return text.rfind(start, 0) == 0; }

// The server ended the session or went away: the next connection must go through the host
// list again.
bool ends_connection(const std::string& state) {
    return starts_with(state, "08") || state == "57P01" ||  // administrator shutdown
           state == "57P02" ||                              // the server crashed
           state == "57P03";                                // it cannot take connections now
}

// The server is busy or out of something for now; the connection itself is fine.
bool busy(const std::string& state) {
    return state == "57014" ||  // the statement was cancelled (statement_timeout)
           state == "55P03" ||  // a lock could not be had in time (lock_timeout)
           starts_with(state, "53");
}

const char* field(const PGresult* result, int code) {
    const char* value = result != nullptr ? PQresultErrorField(result, code) : nullptr;
    return value != nullptr ? value : "";
}

}  // namespace

std::string one_line(const std::string& text) {
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\t') {
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

PgParams& PgParams::text(const std::string& value) {
    if (value.find('\0') != std::string::npos) holds_nul_ = true;
    values_.push_back(value);
    nulls_.push_back(false);
    return *this;
}

PgParams& PgParams::optional_text(const std::optional<std::string>& value) {
    if (value) return text(*value);
    values_.emplace_back();
    nulls_.push_back(true);
    return *this;
}

PgParams& PgParams::integer(std::int64_t value) { return text(std::to_string(value)); }

PgParams& PgParams::real(double value) { return text(number_text(value)); }

PgParams& PgParams::texts(const std::vector<std::string>& values) {
    // Every element quoted, its quotes and backslashes escaped.
    std::string array = "{";
    for (const std::string& value : values) {
        if (array.size() > 1) array += ',';
        array += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\') array += '\\';
            array += c;
        }
        array += '"';
    }
    return text(array + "}");
}

std::vector<const char*> PgParams::pointers() const {
    std::vector<const char*> pointers;
    for (std::size_t i = 0; i < values_.size(); ++i)
        pointers.push_back(nulls_[i] ? nullptr : values_[i].c_str());
    return pointers;
}

PgConnection::PgConnection(PGconn* connection, std::size_t host, PgNoticeSink notices)
    : connection_(connection), host_(host), notices_(std::move(notices)) {
    PQsetNoticeReceiver(connection, &PgConnection::receive_notice, this);
}

void PgConnection::pass_notices() {
    PQsetnonblocking(connection_.get(), 1);
    passing_notices_ = true;
}

void PgConnection::receive_notice(void* self, const PGresult* notice) {
    auto* connection = static_cast<PgConnection*>(self);
    std::string severity = field(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity.empty()) severity = field(notice, PG_DIAG_SEVERITY);
    // A notice outside a query that ends the session comes just before the socket closes.
    if (severity == "FATAL" || severity == "PANIC")
        connection->closing_ = one_line(field(notice, PG_DIAG_MESSAGE_PRIMARY));
    if (!connection->passing_notices_ || !connection->notices_) return;
    std::string line = "database notice from " + connection->label() + ": " + severity + ": " +
                       one_line(field(notice, PG_DIAG_MESSAGE_PRIMARY));
    const std::string detail = one_line(field(notice, PG_DIAG_MESSAGE_DETAIL));
    if (!detail.empty()) line += " (" + detail + ")";
    connection->notices_(line);
}

std::string PgConnection::label() const {
    const char* host = PQhost(connection_.get());
    const char* port = PQport(connection_.get());
    return std::string(host != nullptr ? host : "") + ":" + (port != nullptr ? port : "");
}

bool PgConnection::read_only() const {
    for (const char* name : {"default_transaction_read_only", "in_hot_standby"}) {
        const char* value = PQparameterStatus(connection_.get(), name);
        if (value != nullptr && std::strcmp(value, "on") == 0) return true;
    }
    return false;
}

bool PgConnection::lost() const {
    return lost_ || !closing_.empty() || PQstatus(connection_.get()) == CONNECTION_BAD;
}

bool PgConnection::reusable() {
    if (lost()) {
        if (lost_reason_.empty())
            lose(closing_.empty() ? "the server closed the connection"
                                  : "the server ended the session: " + closing_);
        return false;
    }
    if (read_only()) {
        lose("the server is read-only now (a standby, or fenced)", Unavailability::ReadOnly);
        return false;
    }
    if (PQtransactionStatus(connection_.get()) != PQTRANS_IDLE) {
        lose("the connection was left inside a transaction");
        return false;
    }
    return true;
}

bool PgConnection::usable_after_idle() {
    if (!lost()) {
        pollfd descriptor{PQsocket(connection_.get()), POLLIN | POLLRDHUP, 0};
        if (poll(&descriptor, 1, 0) > 0) {
            // What came is read first (parsing it passes a closing notice on, which says why
            // the server ended the session), then the end of the stream counts.
            const bool read = PQconsumeInput(connection_.get()) != 0;
            PQisBusy(connection_.get());
            if (!read || (descriptor.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) lost_ = true;
        }
    }
    return reusable();
}

StoreError PgConnection::lose(const std::string& why, Unavailability cause) {
    lost_ = true;
    if (lost_reason_.empty()) {
        lost_reason_ = why;
        lost_cause_ = cause;
    }
    return StoreError::lost(why, cause);
}

StoreError PgConnection::failure(const PGresult* result) {
    PGconn* connection = connection_.get();
    if (PQstatus(connection) == CONNECTION_BAD || (result == nullptr && !closing_.empty()))
        return lose("the database connection was lost: " + one_line(PQerrorMessage(connection)));
    last_state_ = field(result, PG_DIAG_SQLSTATE);
    std::string message = field(result, PG_DIAG_MESSAGE_PRIMARY);
    if (message.empty()) message = one_line(PQerrorMessage(connection));
    if (last_state_ == "40001" || last_state_ == "40P01") return StoreError::conflict(message);
    if (ends_connection(last_state_)) return lose(message);
    if (last_state_ == "25006") return lose(message, Unavailability::ReadOnly);
    if (busy(last_state_)) return StoreError::unavailable(message, Unavailability::Busy);
    return StoreError::failed(message);
}

bool PgConnection::wait_for(short events, Clock::time_point deadline, short& happened) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd descriptor{PQsocket(connection_.get()), events, 0};
    const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
        happened = 0;
        return true;
    }
    if (ready <= 0) return false;
    happened = descriptor.revents;
    return true;
}

StoreResult<PgResult> PgConnection::await_result(Clock::time_point deadline, bool own_limit) {
    PGconn* connection = connection_.get();
    const auto late = [&] {
        missed_deadline_ = true;
        return lose(own_limit ? "the database did not answer within " +
                                    std::to_string(statement_time_limit.count()) + " s"
                              : "the database did not answer within the request's time");
    };
    for (;;) {
        const int flushed = PQflush(connection);
        if (flushed < 0) return lose("the database connection was lost while sending");
        if (flushed == 0) break;
        short happened = 0;
        if (!wait_for(POLLOUT | POLLIN, deadline, happened)) return late();
        if ((happened & POLLIN) != 0 && PQconsumeInput(connection) == 0)
            return lose("the database connection was lost: " +
                        one_line(PQerrorMessage(connection)));
    }
    PgResult kept;
    for (;;) {
        while (PQisBusy(connection) != 0) {
            short happened = 0;
            if (!wait_for(POLLIN, deadline, happened)) return late();
            if (PQconsumeInput(connection) == 0) break;
        }
        PgResult result(PQgetResult(connection));
        if (!result) break;
        const ExecStatusType status = PQresultStatus(result.get());
        const bool good = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        // Keep the first failure, or else the last result.
        if (!kept || (good && (PQresultStatus(kept.get()) == PGRES_COMMAND_OK ||
                               PQresultStatus(kept.get()) == PGRES_TUPLES_OK)))
            kept = std::move(result);
        if (PQstatus(connection) == CONNECTION_BAD) break;
    }
    if (PQstatus(connection) == CONNECTION_BAD) return failure(kept.get());
    if (!kept) return lose("the database gave no answer");
    const ExecStatusType status = PQresultStatus(kept.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failure(kept.get());
    return kept;
}

PgConnection::Clock::time_point PgConnection::deadline_of(Clock::time_point deadline,
                                                          bool& own_limit) const {
    const Clock::time_point limit = Clock::now() + statement_time_limit;
    own_limit = limit <= deadline;
    return own_limit ? limit : deadline;
}

StoreResult<PgResult> PgConnection::run(const std::string& sql, const PgParams& params,
                                        Clock::time_point deadline) {
    if (params.holds_nul())
        return StoreError::failed("text holding U+0000 cannot be stored in PostgreSQL");
    if (lost()) return StoreError::lost("the database connection was lost", lost_cause_);
    bool own_limit = true;
    deadline = deadline_of(deadline, own_limit);
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = "s" + std::to_string(prepared_.size() + 1);
        if (PQsendPrepare(connection_.get(), name.c_str(), sql.c_str(), params.count(), nullptr) ==
            0)
            return lose("the database connection was lost: " +
                        one_line(PQerrorMessage(connection_.get())));
        StoreResult<PgResult> prepared = await_result(deadline, own_limit);
        if (!prepared) return prepared.error();
        found = prepared_.emplace(sql, name).first;
    }
    const std::vector<const char*> values = params.pointers();
    if (PQsendQueryPrepared(connection_.get(), found->second.c_str(), params.count(), values.data(),
                            nullptr, nullptr, 0) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    return await_result(deadline, own_limit);
}

StoreResult<PgResult> PgConnection::command(const std::string& sql, Clock::time_point deadline) {
    if (lost()) return StoreError::lost("the database connection was lost", lost_cause_);
    bool own_limit = true;
    deadline = deadline_of(deadline, own_limit);
    if (PQsendQuery(connection_.get(), sql.c_str()) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    return await_result(deadline, own_limit);
}

StoreStatus PgConnection::send(const std::string& sql, const PgParams& params) {
    if (params.holds_nul())
        return StoreError::failed("text holding U+0000 cannot be stored in PostgreSQL");
    if (lost()) return StoreError::lost("the database connection was lost", lost_cause_);
    sent_ = false;
    sent_result_.reset();
    const auto found = prepared_.find(sql);
    if (found != prepared_.end()) return send_prepared(found->second, params);
    const std::string name = "s" + std::to_string(prepared_.size() + 1);
    if (PQsendPrepare(connection_.get(), name.c_str(), sql.c_str(), params.count(), nullptr) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    preparing_ = Preparing{sql, name, params};
    return store_done();
}

StoreStatus PgConnection::send_prepared(const std::string& name, const PgParams& params) {
    const std::vector<const char*> values = params.pointers();
    if (PQsendQueryPrepared(connection_.get(), name.c_str(), params.count(), values.data(), nullptr,
                            nullptr, 0) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    return store_done();
}

std::optional<StoreResult<PgResult>> PgConnection::advance(bool& write) {
    PGconn* connection = connection_.get();
    write = false;
    if (!sent_) {
        const int flushed = PQflush(connection);
        if (flushed < 0) return lose("the database connection was lost while sending");
        sent_ = flushed == 0;
        write = !sent_;
    }
    if (PQconsumeInput(connection) == 0)
        return lose("the database connection was lost: " + one_line(PQerrorMessage(connection)));
    while (sent_ && PQisBusy(connection) == 0) {
        PgResult result(PQgetResult(connection));
        if (result) {
            // As run() does: the first failure, or else the last result.
            const auto good = [](const PgResult& one) {
                const ExecStatusType status = PQresultStatus(one.get());
                return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
            };
            if (!sent_result_ || (good(result) && good(sent_result_)))
                sent_result_ = std::move(result);
            if (PQstatus(connection) != CONNECTION_BAD) continue;
        }
        PgResult kept = std::move(sent_result_);
        std::optional<Preparing> preparing = std::move(preparing_);
        preparing_.reset();
        if (PQstatus(connection) == CONNECTION_BAD) return failure(kept.get());
        if (!kept) return lose("the database gave no answer");
        const ExecStatusType status = PQresultStatus(kept.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return failure(kept.get());
        if (!preparing) return kept;
        // Prepared: now the statement itself.
        prepared_.emplace(preparing->sql, preparing->name);
        StoreStatus sent = send_prepared(preparing->name, preparing->params);
        if (!sent) return sent.error();
        sent_ = false;
        return advance(write);
    }
    return std::nullopt;
}

StoreError PgConnection::give_up(bool own_limit) {
    missed_deadline_ = true;
    return lose(own_limit ? "the database did not answer within " +
                                std::to_string(statement_time_limit.count()) + " s"
                          : "the database did not answer within the request's time");
}
