#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres/pg_connection.h"

// The database connections of one server, one per worker thread. Requests never connect:
// connections are made by one background thread, which replaces every connection that was
// lost and, while the database cannot be reached, tries again after a pause that grows to two
// seconds. Meanwhile a request that finds no connection is answered unavailable at once.
class PgPool {
  public:
    using Connect = std::function<StoreResult<std::unique_ptr<PgConnection>>()>;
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

    // first: the connection made at start-up. note tells when the database became
    // unreachable and when it is back, once each.
    PgPool(Connect connect, std::size_t size, std::unique_ptr<PgConnection> first, Note note);
    ~PgPool();
    PgPool(const PgPool&) = delete;
    PgPool& operator=(const PgPool&) = delete;

    // An idle connection; waits a few seconds at most while every connection is busy, and not
    // at all while the database cannot be reached.
    StoreResult<Lease> lease();

  private:
    void give_back(std::unique_ptr<PgConnection> connection);
    void make_connections();

    Connect connect_;
    std::size_t size_;
    Note note_;
    std::mutex lock_;
    std::condition_variable ready_;      // a connection came back, or reaching failed
    std::condition_variable connector_;  // a connection is missing, or stopping
    std::vector<std::unique_ptr<PgConnection>> idle_;
    std::size_t live_ = 0;  // idle, leased, or being made
    bool reachable_ = true;
    std::string unreachable_because_;
    bool stopping_ = false;
    std::thread maker_;
};
