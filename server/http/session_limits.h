#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

// What one connection may take and how long it may keep us waiting.
struct SessionLimits {
    std::size_t header_limit = 8 * 1024;
    // A connection that sends nothing at all is closed after the first, one that has begun
    // its handshake after the second.
    std::chrono::milliseconds silent_timeout{3'000};
    std::chrono::milliseconds handshake_timeout{10'000};
    // For a whole request, header and body, counted from the end of the previous answer (or
    // the handshake); a kept-alive connection left idle is closed after it as well.
    std::chrono::milliseconds read_timeout{30'000};
    std::chrono::milliseconds write_timeout{30'000};
    // A body may take longer than the request's time as long as it arrives at this many bytes
    // a second from its first byte on: each byte that arrives moves its deadline on by its share
    // of a second, so a body that stops, or crawls, is cut off within the request's time plus
    // what it sent. An answer may take longer than the write time-out at this rate as well.
    std::uint64_t min_transfer_rate = 64 * 1024;
    // However large an answer, it is written within this, so a client that reads slowly holds
    // what is written to it for a bounded time.
    std::chrono::milliseconds longest_write{300'000};
    // After a refusal, or an answer that ends the connection, what the client still sends is
    // read and dropped for this long, so it sees the answer instead of a reset connection.
    std::chrono::milliseconds drain_timeout{2'000};
    std::size_t drain_limit = 32 * 1024 * 1024;

    // The time that many bytes take at the slowest rate allowed.
    std::chrono::milliseconds transfer_time(std::uint64_t bytes) const {
        return std::chrono::milliseconds(bytes * 1000 / min_transfer_rate);
    }
    // The time an answer of that many bytes may take to leave.
    std::chrono::milliseconds write_time(std::uint64_t bytes) const {
        return std::min(longest_write, std::max(write_timeout, transfer_time(bytes)));
    }
};

// What all connections together may take: the server's memory is bounded by these, not by
// what clients send.
struct ServerBounds {
    std::size_t max_connections = 1024;
    // 0: no limit per address, or per network (behind a balancer every client has the
    // balancer's address).
    std::size_t max_connections_per_address = 64;
    std::size_t max_connections_per_prefix = 256;
    // Connections still in their TLS handshake; 0: a quarter of max_connections.
    std::size_t max_handshakes = 0;
    // Request bodies being read or handled at once, each counted as body_reservation() of the
    // bytes that have arrived, and the share of it one client may hold.
    std::uint64_t body_budget = 256 * 1024 * 1024;
    unsigned body_share_percent = 25;

    std::size_t handshake_cap() const {
        if (max_handshakes != 0) return max_handshakes;
        return max_connections / 4 > 0 ? max_connections / 4 : 1;
    }
    std::uint64_t body_share() const { return body_budget * body_share_percent / 100; }
};
