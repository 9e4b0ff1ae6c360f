#pragma once

#include <cstddef>
#include <string>

#include "store/store_engine.h"

struct CopyCounts {
    std::size_t items = 0;
    std::size_t organizations = 0;
    std::size_t users = 0;
};

// Copies every organisation's items with their ids and every user record in order from one
// store into another that holds neither, reading one snapshot of the source and writing in
// one transaction, so the target gets all of it or nothing. Ids given out after the copy are
// above every id the source or the target ever gave out. "" on success, else why not.
std::string copy_store(StoreEngine& from, StoreEngine& to, CopyCounts& counts);
