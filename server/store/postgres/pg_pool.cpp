#include "store/postgres/pg_pool.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr auto busy_wait_limit = std::chrono::seconds(5);
constexpr auto first_pause = std::chrono::milliseconds(100);
constexpr auto longest_pause = std::chrono::milliseconds(2000);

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

PgPool::PgPool(Connect connect, std::size_t size, std::unique_ptr<PgConnection> first, Note note)
    : connect_(std::move(connect)), size_(std::max<std::size_t>(size, 1)), note_(std::move(note)) {
    if (first) {
        idle_.push_back(std::move(first));
        live_ = 1;
    }
    maker_ = std::thread([this] { make_connections(); });
}

PgPool::~PgPool() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        stopping_ = true;
    }
    connector_.notify_all();
    maker_.join();
}

StoreResult<PgPool::Lease> PgPool::lease() {
    std::vector<std::unique_ptr<PgConnection>> closed;
    std::unique_lock<std::mutex> guard(lock_);
    const auto deadline = std::chrono::steady_clock::now() + busy_wait_limit;
    for (;;) {
        while (!idle_.empty()) {
            std::unique_ptr<PgConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            if (!connection->closed_while_idle()) return Lease(this, std::move(connection));
            closed.push_back(std::move(connection));
            --live_;
            connector_.notify_one();
        }
        if (!reachable_)
            return StoreError::unavailable("the database cannot be reached: " +
                                           unreachable_because_);
        if (live_ < size_) connector_.notify_one();
        if (ready_.wait_until(guard, deadline) == std::cv_status::timeout && idle_.empty())
            return StoreError::unavailable("every database connection stayed busy");
    }
}

void PgPool::give_back(std::unique_ptr<PgConnection> connection) {
    std::vector<std::unique_ptr<PgConnection>> dropped;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (connection->reusable()) {
            idle_.push_back(std::move(connection));
            ready_.notify_one();
            return;
        }
        // One connection lost: the idle ones most likely went with it (a restart, a vanished
        // host), and finding out one request at a time would cost each a time-out.
        dropped = std::move(idle_);
        idle_.clear();
        live_ -= dropped.size() + 1;
    }
    connector_.notify_one();
    dropped.clear();
    connection.reset();
}

void PgPool::make_connections() {
    std::unique_lock<std::mutex> guard(lock_);
    auto pause = first_pause;
    while (!stopping_) {
        if (live_ >= size_) {
            connector_.wait(guard);
            continue;
        }
        ++live_;
        guard.unlock();
        StoreResult<std::unique_ptr<PgConnection>> made = connect_();
        guard.lock();
        if (made) {
            idle_.push_back(std::move(*made));
            if (!reachable_) note_("the database can be reached again");
            reachable_ = true;
            pause = first_pause;
            ready_.notify_all();
            continue;
        }
        --live_;
        if (reachable_ || unreachable_because_ != made.error().message)
            note_("the database cannot be reached: " + made.error().message);
        reachable_ = false;
        unreachable_because_ = made.error().message;
        ready_.notify_all();
        connector_.wait_for(guard, pause, [this] { return stopping_; });
        pause = std::min(pause * 2, longest_pause);
    }
}
