#include "store_opening.h"

#include "store/postgres/pg_engine.h"
#include "store/sqlite/sqlite_engine.h"

std::unique_ptr<StoreEngine> open_store(const std::string& data, const StoreOpening& opening,
                                        std::string& error) {
    if (PgEngine::is_uri(data)) return PgEngine::open(data, opening, error);
    return SqliteEngine::open(data, opening.create, error);
}

std::string data_label(const std::string& data) {
    return PgEngine::is_uri(data) ? "the PostgreSQL database" : "the data file " + data;
}
