#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sqlite_handles.h"

// Connections to the server's data file, shared by the worker threads. A connection is used by
// one thread at a time: a transaction leases one and gives it back when the lease goes.
// Writers also take the pool's write lock, so writers of this process queue here instead of
// spinning on the file lock; BEGIN IMMEDIATE and the busy time-out cover other processes on
// the same file.
class SqlitePool {
  public:
    class Lease {
      public:
        Lease(SqlitePool* pool, SqliteConnection connection, std::string error);
        ~Lease();
        Lease(Lease&&) = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;

        // Null when no connection could be opened; error() then says why.
        sqlite3* get() const { return connection_.get(); }
        const std::string& error() const { return error_; }

      private:
        SqlitePool* pool_;
        SqliteConnection connection_;
        std::string error_;
    };

    // Connections to an existing database file (laid out by SqliteEngine::open).
    explicit SqlitePool(std::string path) : path_(std::move(path)) {}

    Lease lease();
    // A connection for the first steps at start-up; given back through adopt.
    SqliteConnection connect(bool create, std::string& error) const;
    void adopt(SqliteConnection connection) { give_back(std::move(connection)); }
    std::mutex& write_lock() { return write_lock_; }

  private:
    void give_back(SqliteConnection connection);

    std::string path_;
    std::mutex idle_lock_;
    std::vector<SqliteConnection> idle_;
    std::mutex write_lock_;
};

// Runs statements without results; "" on success, else the database's error text.
std::string sqlite_exec(sqlite3* db, const char* sql);

// Prepares one statement; null with error set on failure.
SqliteStatement sqlite_prepare(sqlite3* db, const char* sql, std::string& error);
