#pragma once

#include <cstdint>

// The most one organisation may hold, so one cannot grow the store, and every answer and
// login of it, without bound. 0: no cap.
struct StoreQuotas {
    std::uint64_t items_per_organization = 1'000'000;
    std::uint64_t accounts_per_organization = 100'000;
};
