#pragma once

#include <atomic>
#include <cstdint>

// What the rules above the engines count, for the server's own figures. Each only grows.
struct StoreCounters {
    // Transactions run again: after a conflict, or on a fresh connection after one was lost.
    std::atomic<std::uint64_t> reruns{0};
    // Store calls that came to unavailable (answered 503), whatever the cause.
    std::atomic<std::uint64_t> unavailable{0};
    // Writes answered unavailable with their commit's outcome unknown: the one 503 that may
    // have been stored.
    std::atomic<std::uint64_t> commit_unknown{0};
    // Writes whose commit was cut off and then found stored by their request key.
    std::atomic<std::uint64_t> commits_found{0};
};
