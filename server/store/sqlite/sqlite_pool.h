#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/sqlite_handles.h"

// Connections to the server's data file, shared by the worker threads. A connection is used by
// one thread at a time: a request leases one and gives it back when the lease goes. Writers
// also take the pool's write lock, so writers of this process queue here instead of spinning on
// the file lock; BEGIN IMMEDIATE and the busy time-out cover other processes on the same file.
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

    // Opens (creating when missing) the file and its tables. Null with error set when the file
    // cannot be opened or is not a database; such a file is left as it is.
    static std::unique_ptr<SqlitePool> open(const std::string& path, std::string& error);

    Lease lease();
    std::mutex& write_lock() { return write_lock_; }

  private:
    explicit SqlitePool(std::string path) : path_(std::move(path)) {}
    SqliteConnection connect(std::string& error) const;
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

// One snapshot for several reads: what they see was all committed together.
class ReadTransaction {
  public:
    explicit ReadTransaction(sqlite3* db);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    // "" when the transaction began; else why not.
    const std::string& error() const { return error_; }

  private:
    sqlite3* db_;
    std::string error_;
};

// BEGIN IMMEDIATE under the pool's write lock; rolls back unless committed.
class WriteTransaction {
  public:
    WriteTransaction(SqlitePool& pool, sqlite3* db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // "" when the transaction began; else why not.
    const std::string& error() const { return error_; }
    // "" on success.
    std::string commit();

  private:
    std::lock_guard<std::mutex> guard_;
    sqlite3* db_;
    bool open_ = false;
    std::string error_;
};
