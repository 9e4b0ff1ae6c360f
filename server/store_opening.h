#pragma once

#include <memory>
#include <string>

#include "store/store_engine.h"
#include "store/store_opening_options.h"

// The engine --data names: a postgresql:// or postgres:// URI, or else an SQLite file. Null
// with error set when it cannot be used; the error never holds a URI.
std::unique_ptr<StoreEngine> open_store(const std::string& data, const StoreOpening& opening,
                                        std::string& error);

// How a --data value shows in messages: a file path as given, a URI never (it may hold a
// password).
std::string data_label(const std::string& data);
