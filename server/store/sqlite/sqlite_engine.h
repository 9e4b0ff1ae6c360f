#pragma once

#include <memory>
#include <string>

#include "store/sqlite/sqlite_pool.h"
#include "store/store_engine.h"

// The store in one SQLite file (WAL), for one machine: the embedded default.
class SqliteEngine : public StoreEngine {
  public:
    // Opens the file and checks its layout. With create, a missing file or one without the
    // tables gets them; without, the file must already hold a store. Null with error set when
    // the file cannot be opened, is not a database, or was laid out by a newer server; such a
    // file is left as it is.
    static std::unique_ptr<SqliteEngine> open(const std::string& path, bool create,
                                              std::string& error);

    StoreResult<std::unique_ptr<StoreTransaction>> begin_within(
        TransactionMode mode, const TransactionTime& time) override;
    void forget_request_keys(std::chrono::seconds age) override;

  private:
    explicit SqliteEngine(const std::string& path) : pool_(path) {}

    SqlitePool pool_;
};
