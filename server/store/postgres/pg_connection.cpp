#include "store/postgres/pg_connection.h"

#include <poll.h>

#include <cerrno>

#include "common/number_text.h"

namespace {

bool unavailable_state(const std::string& state) {
    static const char* const states[] = {
        "57P01",  // the administrator shut the server down
        "57P02",  // the server crashed
        "57P03",  // the server cannot take connections yet
        "57014",  // the statement was cancelled (statement_timeout)
        "25006",  // a read-only server (a standby)
        "55P03",  // a lock could not be had in time (lock_timeout)
    };
    if (state.rfind("08", 0) == 0 || state.rfind("53", 0) == 0) return true;
    for (const char* known : states)
        if (state == known) return true;
    return false;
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

std::vector<const char*> PgParams::pointers() const {
    std::vector<const char*> pointers;
    for (std::size_t i = 0; i < values_.size(); ++i)
        pointers.push_back(nulls_[i] ? nullptr : values_[i].c_str());
    return pointers;
}

StoreError pg_error(const PGresult* result, PGconn* connection) {
    if (connection == nullptr || PQstatus(connection) == CONNECTION_BAD)
        return StoreError::unavailable(
            "the database connection was lost: " +
            one_line(connection != nullptr ? PQerrorMessage(connection) : ""));
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary =
        result != nullptr ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    const std::string message = primary != nullptr ? primary : one_line(PQerrorMessage(connection));
    const std::string code = state != nullptr ? state : "";
    if (code == "40001" || code == "40P01") return StoreError::conflict(message);
    if (unavailable_state(code)) return StoreError::unavailable(message);
    return StoreError::failed(message);
}

PgConnection::PgConnection(PGconn* connection) : connection_(connection) {
    PQsetnonblocking(connection, 1);
}

bool PgConnection::lost() const { return lost_ || PQstatus(connection_.get()) == CONNECTION_BAD; }

bool PgConnection::reusable() const {
    return !lost() && PQtransactionStatus(connection_.get()) == PQTRANS_IDLE;
}

bool PgConnection::closed_while_idle() {
    if (lost()) return true;
    pollfd descriptor{PQsocket(connection_.get()), POLLIN, 0};
    if (poll(&descriptor, 1, 0) <= 0) return false;
    if (PQconsumeInput(connection_.get()) == 0) lost_ = true;
    return !reusable();
}

StoreError PgConnection::lose(const std::string& why) {
    lost_ = true;
    return StoreError::unavailable(why);
}

bool PgConnection::wait_for(short events, const std::chrono::steady_clock::time_point& deadline,
                            short& happened) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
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

StoreResult<PgResult> PgConnection::await_result(
    const std::chrono::steady_clock::time_point& deadline) {
    PGconn* connection = connection_.get();
    const std::string late =
        "the database did not answer within " + std::to_string(statement_time_limit.count()) + " s";
    for (;;) {
        const int flushed = PQflush(connection);
        if (flushed < 0) return lose("the database connection was lost while sending");
        if (flushed == 0) break;
        short happened = 0;
        if (!wait_for(POLLOUT | POLLIN, deadline, happened)) return lose(late);
        if ((happened & POLLIN) != 0 && PQconsumeInput(connection) == 0)
            return lose("the database connection was lost: " +
                        one_line(PQerrorMessage(connection)));
    }
    PgResult kept;
    for (;;) {
        while (PQisBusy(connection) != 0) {
            short happened = 0;
            if (!wait_for(POLLIN, deadline, happened)) return lose(late);
            if (PQconsumeInput(connection) == 0) break;
        }
        PgResult result(PQgetResult(connection));
        if (!result) break;
        keep(kept, std::move(result));
        if (PQstatus(connection) == CONNECTION_BAD) break;
    }
    return outcome(std::move(kept));
}

void PgConnection::keep(PgResult& kept, PgResult result) {
    const auto good = [](const PgResult& one) {
        const ExecStatusType status = PQresultStatus(one.get());
        return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
    };
    if (!kept || (good(result) && good(kept))) kept = std::move(result);
}

StoreResult<PgResult> PgConnection::outcome(PgResult kept) {
    PGconn* connection = connection_.get();
    if (PQstatus(connection) == CONNECTION_BAD) {
        lost_ = true;
        return pg_error(kept.get(), connection);
    }
    if (!kept) return lose("the database gave no answer");
    const ExecStatusType status = PQresultStatus(kept.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        return pg_error(kept.get(), connection);
    return kept;
}

StoreStatus PgConnection::send(const std::string& sql, const PgParams& params) {
    if (params.holds_nul())
        return StoreError::failed("text holding U+0000 cannot be stored in PostgreSQL");
    if (lost()) return StoreError::unavailable("the database connection was lost");
    sent_ = false;
    sent_results_.reset();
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
    const auto lost_now = [&] {
        return lose("the database connection was lost: " + one_line(PQerrorMessage(connection)));
    };
    write = false;
    if (!sent_) {
        const int flushed = PQflush(connection);
        if (flushed < 0) return lose("the database connection was lost while sending");
        sent_ = flushed == 0;
        write = !sent_;
    }
    if (PQconsumeInput(connection) == 0) return lost_now();
    while (sent_ && PQisBusy(connection) == 0) {
        PgResult result(PQgetResult(connection));
        if (result) {
            keep(sent_results_, std::move(result));
            if (PQstatus(connection) != CONNECTION_BAD) continue;
        }
        StoreResult<PgResult> done = outcome(std::move(sent_results_));
        if (!preparing_) return done;
        const Preparing prepared = std::move(*preparing_);
        preparing_.reset();
        if (!done) return done;
        // Prepared: now the statement itself.
        prepared_.emplace(prepared.sql, prepared.name);
        StoreStatus sent = send_prepared(prepared.name, prepared.params);
        if (!sent) return sent.error();
        sent_ = false;
        return advance(write);
    }
    return std::nullopt;
}

StoreResult<PgResult> PgConnection::run(const std::string& sql, const PgParams& params) {
    if (params.holds_nul())
        return StoreError::failed("text holding U+0000 cannot be stored in PostgreSQL");
    if (lost()) return StoreError::unavailable("the database connection was lost");
    const auto deadline = std::chrono::steady_clock::now() + statement_time_limit;
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        const std::string name = "s" + std::to_string(prepared_.size() + 1);
        if (PQsendPrepare(connection_.get(), name.c_str(), sql.c_str(), params.count(), nullptr) ==
            0)
            return lose("the database connection was lost: " +
                        one_line(PQerrorMessage(connection_.get())));
        StoreResult<PgResult> prepared = await_result(deadline);
        if (!prepared) return prepared.error();
        found = prepared_.emplace(sql, name).first;
    }
    const std::vector<const char*> values = params.pointers();
    if (PQsendQueryPrepared(connection_.get(), found->second.c_str(), params.count(), values.data(),
                            nullptr, nullptr, 0) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    return await_result(deadline);
}

StoreResult<PgResult> PgConnection::command(const std::string& sql) {
    if (lost()) return StoreError::unavailable("the database connection was lost");
    const auto deadline = std::chrono::steady_clock::now() + statement_time_limit;
    if (PQsendQuery(connection_.get(), sql.c_str()) == 0)
        return lose("the database connection was lost: " +
                    one_line(PQerrorMessage(connection_.get())));
    return await_result(deadline);
}
