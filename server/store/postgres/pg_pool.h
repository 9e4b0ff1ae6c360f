#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres/pg_connection.h"
#include "store/postgres/pg_hosts.h"
#include "store/store_engine.h"

// One try at one host: a connection to a server that takes writes, or why there is none.
struct PgHostAttempt {
    std::unique_ptr<PgConnection> connection;
    StoreError error;
    std::string label;             // HOST:PORT
    bool missed_deadline = false;  // the host did not answer within the connect time-out
};

// The database connections of one server, one per worker thread. Requests never connect:
// background connectors make every connection that is missing, several at once, each trying
// the hosts in order (those that missed a deadline last) until one takes writes. While no
// host does, one connector tries again after a pause that grows to a quarter second, and at
// once when a request finds no connection; such a request is answered unavailable at once,
// unless it reruns work whose connection went (then it waits for one, within its time).
class PgPool {
  public:
    // Tries one host; gives up early when stopping turns true.
    using Connect =
        std::function<PgHostAttempt(std::size_t host, const std::atomic<bool>& stopping)>;
    using Note = std::function<void(const std::string&)>;

    class Lease {
      public:
        Lease(PgPool* pool, std::unique_ptr<PgConnection> connection);
        ~Lease();
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;

        PgConnection& operator*() const { return *connection_; }
        PgConnection* operator->() const { return connection_.get(); }

      private:
        PgPool* pool_;
        std::unique_ptr<PgConnection> connection_;
    };

    // note tells what happens to hosts and connections. Nothing is connected before start.
    PgPool(PgHosts& hosts, Connect connect, std::size_t size, Note note);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // An idle connection that is still good. While every connection is busy, waits a few
    // seconds at most; while no host takes writes, fails at once, unless time asks to wait
    // for the store.
    StoreResult<Lease> lease(const TransactionTime& time);

    // Tries the hosts in order once (those marked down only with include_down) and gives the
    // first connection to one that takes writes, or why there is none: Failed when a host
    // cannot be used at all, ReadOnly when one answered but takes no writes.
    PgHostAttempt connect_any(bool include_down);
    // Starts the connectors, with the attempt made at start-up: its connection is the first
    // one, and without one the pool starts unreachable.
    void start(PgHostAttempt first);

  private:
    using Clock = std::chrono::steady_clock;
    using Connections = std::vector<std::unique_ptr<PgConnection>>;

    void give_back(std::unique_ptr<PgConnection> connection);
    void lose(std::unique_ptr<PgConnection> connection, Connections& dropped);
    void make_connections();
    void take(PgHostAttempt made, bool probe);
    void wake_probe();
    // Writes a line about a host unless it is the last one written about it.
    void note_host(std::size_t host, const std::string& line);
    void host_answered(std::size_t host, const std::string& label);

    PgHosts& hosts_;
    Connect connect_;
    std::size_t size_;
    Note note_;
    std::mutex lock_;
    std::condition_variable ready_;      // a connection came back, or reaching failed
    std::condition_variable connector_;  // a connection is missing, or stopping
    Connections idle_;
    std::size_t live_ = 0;    // idle or leased
    std::size_t making_ = 0;  // attempts under way
    bool probing_ = false;    // an attempt that may try hosts marked down is under way
    bool reachable_ = true;   // the last complete attempt found a host that takes writes
    StoreError unreachable_;
    Clock::duration pause_;
    Clock::time_point next_probe_{};
    Clock::time_point last_probe_{};
    std::mutex notes_lock_;
    std::vector<std::string> host_notes_;  // the last line about each host, not repeated
    std::atomic<bool> stopping_{false};
    std::atomic<bool> started_{false};
    std::vector<std::thread> connectors_;
};
