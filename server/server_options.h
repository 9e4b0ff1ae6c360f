#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/session_limits.h"
#include "store/store_quotas.h"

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
    // How long one request may take at the store, reruns after a lost connection included;
    // below the program's own 30 s, so its answer always arrives.
    unsigned request_time_seconds = 20;
    // --copy-data FROM TO: copy one store into another instead of serving.
    struct CopyData {
        std::string from;
        std::string to;
    };
    std::optional<CopyData> copy_data;
    ServerBounds bounds;
    SessionLimits limits;
    StoreQuotas quotas;
    // --proxy-protocol-from: the balancers' address ranges, as given; empty: none.
    std::string proxy_protocol_from;
    // --admin-listen: the administration listener; empty host: none.
    std::string admin_host;
    std::uint16_t admin_port = 0;
};

// The outcome of reading the command line: options to run with, a request for the usage text,
// or an error that says what was wrong.
struct ParsedOptions {
    std::optional<ServerOptions> options;
    bool help = false;
    bool version = false;
    std::string error;
};

ParsedOptions parse_server_options(const std::vector<std::string>& args);

std::string server_usage();

// "inventory-server VERSION", the project's version.
std::string server_version();

// The one start-up line naming the options in force; never a password or a URI's secret (of a
// PostgreSQL URI only its user, hosts, ports and database are named).
std::string options_summary(const ServerOptions& options);

// The least --body-budget for a client share of that many percent: one client must be able to
// send the largest body allowed.
std::uint64_t least_body_budget(unsigned share_percent);

// The worker thread count the options ask for, with 0 resolved.
unsigned worker_threads(const ServerOptions& options);
