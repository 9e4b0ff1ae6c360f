#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/session_limits.h"

// How one run of the server is set up, from its command line.
struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8443;
    std::string cert_file = "./server-data/server.crt";
    std::string key_file = "./server-data/server.key";
    // An SQLite file, or a postgresql:// (postgres://) URI.
    std::string data = "./server-data/inventory-server.db";
    // Always starts and ends with "/".
    std::string base_path = "/inventory/";
    unsigned threads = 0;  // 0: one per processor, at least two
    // Empty: no client certificate is asked for, and anyone may act for any organisation.
    std::string client_ca_file;
    std::string client_crl_file;  // empty: none; only with client_ca_file
    std::size_t answer_cache_bytes = 64 * 1024 * 1024;
    // get_items answers being written at once, each counted once.
    std::uint64_t answer_budget_bytes = 256 * 1024 * 1024;
    // get_items answers compressed for the clients that accept it.
    bool compression = true;
    // --copy-data FROM TO: copy one store into another instead of serving.
    struct CopyData {
        std::string from;
        std::string to;
    };
    std::optional<CopyData> copy_data;
    ServerBounds bounds;
};

// The outcome of reading the command line: options to run with, a request for the usage text,
// or an error that says what was wrong.
struct ParsedOptions {
    std::optional<ServerOptions> options;
    bool help = false;
    std::string error;
};

ParsedOptions parse_server_options(const std::vector<std::string>& args);

std::string server_usage();

// The least --body-budget: what the largest body allowed reserves.
std::uint64_t least_body_budget();

// The worker thread count the options ask for, with 0 resolved.
unsigned worker_threads(const ServerOptions& options);
