#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "store/store_engine.h"

struct StoreOpening {
    // Lay out a store that is not there yet (a server); a copy's source must exist already.
    bool create = true;
    // Connections kept to a database server: one per worker thread.
    std::size_t connections = 2;
    // Told when the database becomes unreachable and when it is back.
    std::function<void(const std::string&)> note = [](const std::string&) {};
};

// The engine --data names: a postgresql:// or postgres:// URI, or else an SQLite file. Null
// with error set when it cannot be used; the error never holds a URI.
std::unique_ptr<StoreEngine> open_store(const std::string& data, const StoreOpening& opening,
                                        std::string& error);

// How a --data value shows in messages: a file path as given, a URI never (it may hold a
// password).
std::string data_label(const std::string& data);
