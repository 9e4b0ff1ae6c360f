#include "store/postgres/pg_pool.h"

#include <algorithm>

namespace {

constexpr auto busy_wait_limit = std::chrono::seconds(5);
constexpr auto first_pause = std::chrono::milliseconds(25);
constexpr auto longest_pause = std::chrono::milliseconds(250);
// Connections are made this many at a time, each by a thread of its own.
constexpr std::size_t most_connectors = 4;

}  // namespace

PgPool::Lease::Lease(PgPool* pool, std::unique_ptr<PgConnection> connection)
    : pool_(pool), connection_(std::move(connection)) {}

PgPool::Lease::Lease(Lease&& other) noexcept
    : pool_(other.pool_), connection_(std::move(other.connection_)) {
    other.pool_ = nullptr;
}

PgPool::Lease::~Lease() {
    if (pool_ != nullptr && connection_) pool_->give_back(std::move(connection_));
}

PgPool::PgPool(PgHosts& hosts, Connect connect, std::size_t size, Note note)
    : hosts_(hosts),
      connect_(std::move(connect)),
      size_(std::max<std::size_t>(size, 1)),
      note_(std::move(note)),
      pause_(first_pause),
      host_notes_(hosts.count()) {}

PgPool::~PgPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    connector_.notify_all();
    for (std::thread& connector : connectors_) connector.join();
}

void PgPool::start(PgHostAttempt first) {
    started_ = true;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (first.connection) {
            idle_.push_back(std::move(first.connection));
            live_ = 1;
        } else {
            reachable_ = false;
            unreachable_ = StoreError::unavailable(first.error.message, first.error.cause);
            next_probe_ = Clock::now() + pause_;
            note_("the database cannot be reached: " + first.error.message);
        }
    }
    for (std::size_t i = 0; i < std::min(size_, most_connectors); ++i)
        connectors_.emplace_back([this] { make_connections(); });
}

StoreResult<PgPool::Lease> PgPool::lease(const TransactionTime& time) {
    Connections closed;  // closed once the lock is let go
    std::unique_lock<std::mutex> guard(lock_);
    const auto busy_until = std::min(time.deadline, Clock::now() + busy_wait_limit);
    for (;;) {
        while (!idle_.empty()) {
            std::unique_ptr<PgConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->usable_after_idle()) return Lease(this, std::move(connection));
            lose(std::move(connection), closed);
        }
        if (!reachable_) {
            wake_probe();
            if (!time.wait_for_store) return unreachable_;
        }
        connector_.notify_all();
        const auto until = time.wait_for_store ? time.deadline : busy_until;
        if (ready_.wait_until(guard, until) == std::cv_status::timeout && idle_.empty()) {
            if (!reachable_) return unreachable_;
            return StoreError::unavailable("every database connection stayed busy",
                                           Unavailability::Busy);
        }
    }
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection) {
    Connections dropped;
    std::lock_guard<std::mutex> guard(lock_);
    if (connection->reusable()) {
        idle_.push_back(std::move(connection));
        ready_.notify_one();
        return;
    }
    lose(std::move(connection), dropped);
}

void PgPool::lose(std::unique_ptr<PgConnection> connection, Connections& dropped) {
    const std::size_t host = connection->host();
    const std::string label = connection->label();
    if (connection->missed_deadline() && hosts_.mark_down(host))
        note_("database host " + label +
              " missed a deadline; it is tried last until it answers again");
    // The idle ones to that host most likely went with it (a restart, a fence, a host that
    // stopped answering), and finding out one request at a time would cost each its time.
    const auto same_host = [host](const std::unique_ptr<PgConnection>& idle) {
        return idle->host() == host;
    };
    const auto first_dropped = std::stable_partition(
        idle_.begin(), idle_.end(), [&](const auto& idle) { return !same_host(idle); });
    for (auto it = first_dropped; it != idle_.end(); ++it) dropped.push_back(std::move(*it));
    live_ -= static_cast<std::size_t>(idle_.end() - first_dropped) + 1;
    idle_.erase(first_dropped, idle_.end());
    note_host(host, "dropped the connections to " + label + ": " + connection->lost_reason());
    dropped.push_back(std::move(connection));
    connector_.notify_all();
}

void PgPool::wake_probe() {
    // At once, but never right on the heels of the last try.
    next_probe_ = std::min(next_probe_, last_probe_ + first_pause);
    connector_.notify_all();
}

void PgPool::note_host(std::size_t host, const std::string& line) {
    std::lock_guard<std::mutex> guard(notes_lock_);
    if (host_notes_[host] == line) return;
    host_notes_[host] = line;
    note_(line);
}

void PgPool::host_answered(std::size_t host, const std::string& label) {
    hosts_.mark_up(host);
    {
        std::lock_guard<std::mutex> guard(notes_lock_);
        host_notes_[host].clear();
    }
    note_("connected to the database at " + label);
}

PgHostAttempt PgPool::connect_any(bool include_down) {
    PgHostAttempt failed;
    failed.error = StoreError::unavailable("every database host is marked down");
    std::string reasons;
    bool read_only = true;  // every host answered, and none takes writes
    bool unusable = false;
    for (const std::size_t host : hosts_.order()) {
        if (!include_down && hosts_.is_down(host)) continue;
        if (stopping_) break;
        PgHostAttempt made = connect_(host, stopping_);
        if (made.connection) {
            host_answered(host, made.label);
            return made;
        }
        if (made.missed_deadline && hosts_.mark_down(host))
            note_("database host " + made.label +
                  " missed a deadline; it is tried last until it answers again");
        // At start-up the reasons go out together, as the server's own first words.
        if (started_)
            note_host(host, "database host " + made.label + " failed: " + made.error.message);
        read_only = read_only && made.error.cause == Unavailability::ReadOnly;
        unusable = unusable || made.error.kind == StoreError::Kind::Failed;
        reasons += (reasons.empty() ? "" : "; ") + made.error.message;
    }
    if (reasons.empty()) return failed;
    failed.error = unusable
                       ? StoreError::failed(reasons)
                       : StoreError::unavailable(reasons, read_only ? Unavailability::ReadOnly
                                                                    : Unavailability::Unreachable);
    return failed;
}

void PgPool::take(PgHostAttempt made, bool probe) {
    --making_;
    if (probe) probing_ = false;
    if (made.connection) {
        idle_.push_back(std::move(made.connection));
        ++live_;
        if (!reachable_) note_("the database can be reached again");
        reachable_ = true;
        pause_ = first_pause;
        ready_.notify_all();
        return;
    }
    if (reachable_ || unreachable_.message != made.error.message)
        note_("the database cannot be reached: " + made.error.message);
    reachable_ = false;
    unreachable_ = StoreError::unavailable(made.error.message, made.error.cause);
    last_probe_ = Clock::now();
    next_probe_ = last_probe_ + pause_;
    pause_ = std::min<Clock::duration>(pause_ * 2, longest_pause);
    ready_.notify_all();
}

void PgPool::make_connections() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stopping_) {
        if (live_ + making_ >= size_) {
            connector_.wait(guard);
            continue;
        }
        // While no host takes writes, or every one missed a deadline, one connector at a time
        // tries them all; otherwise each tries the hosts that answer.
        const bool probe = !reachable_ || !hosts_.any_up();
        if (probe) {
            if (probing_) {
                connector_.wait(guard);
                continue;
            }
            if (Clock::now() < next_probe_) {
                connector_.wait_until(guard, next_probe_);
                continue;
            }
            probing_ = true;
        }
        ++making_;
        guard.unlock();
        PgHostAttempt made = connect_any(probe);
        guard.lock();
        take(std::move(made), probe);
        connector_.notify_all();
    }
}
