#include "server_options.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "http/body_budget.h"
#include "service/body_limits.h"

namespace {

// A PostgreSQL URI may carry a password: an error never repeats one.
std::string shown(const std::string& text) {
    const bool uri = text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
    return uri ? "(a PostgreSQL URI, not shown)" : text;
}

bool read_number(const std::string& text, unsigned long max, unsigned long& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value <= max;
}

// HOST:PORT, with an IPv6 host in brackets ([::1]:8443).
bool read_listen(const std::string& text, ServerOptions& options) {
    std::string host;
    std::string port;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
        if (host.find(':') != std::string::npos) return false;
    }
    unsigned long number = 0;
    if (host.empty() || !read_number(port, 65535, number)) return false;
    options.host = host;
    options.port = static_cast<std::uint16_t>(number);
    return true;
}

bool read_base_path(const std::string& text, ServerOptions& options) {
    if (text.empty() || text.front() != '/' || text.find_first_of("?# ") != std::string::npos)
        return false;
    options.base_path = text.back() == '/' ? text : text + "/";
    return true;
}

// The options that bound what clients may take; false when the value is not acceptable, with
// why set when the reason is not plain.
bool apply_bound(const std::string& name, const std::string& value, ServerBounds& bounds,
                 std::string& why) {
    unsigned long number = 0;
    if (name == "--max-connections") {
        if (!read_number(value, 1'000'000, number) || number == 0) return false;
        bounds.max_connections = number;
        return true;
    }
    if (name == "--max-connections-per-address") {
        if (!read_number(value, 1'000'000, number)) return false;
        bounds.max_connections_per_address = number;
        return true;
    }
    // --body-budget
    if (!read_number(value, 1ul << 40, number)) return false;
    if (number < least_body_budget()) {
        why = "at least " + std::to_string(least_body_budget()) +
              ", what a body of the largest size allowed reserves";
        return false;
    }
    bounds.body_budget = number;
    return true;
}

const char* const bound_names[] = {"--max-connections", "--max-connections-per-address",
                                   "--body-budget"};

bool is_bound(const std::string& name) {
    return std::find(std::begin(bound_names), std::end(bound_names), name) != std::end(bound_names);
}

// Applies one option with its value; false when the value is not acceptable.
bool apply(const std::string& name, const std::string& value, ServerOptions& options,
           std::string& why) {
    if (is_bound(name)) return apply_bound(name, value, options.bounds, why);
    if (name == "--listen") return read_listen(value, options);
    if (name == "--base-path") return read_base_path(value, options);
    if (name == "--answer-cache" || name == "--answer-budget") {
        unsigned long number = 0;
        if (!read_number(value, 1ul << 40, number)) return false;
        (name == "--answer-cache" ? options.answer_cache_bytes : options.answer_budget_bytes) =
            number;
        return true;
    }
    if (name == "--compression") {
        if (value != "on" && value != "off") return false;
        options.compression = value == "on";
        return true;
    }
    if (name == "--threads") {
        unsigned long number = 0;
        if (!read_number(value, 256, number) || number == 0) return false;
        options.threads = static_cast<unsigned>(number);
        return true;
    }
    std::string* file = name == "--cert"         ? &options.cert_file
                        : name == "--key"        ? &options.key_file
                        : name == "--data"       ? &options.data
                        : name == "--client-ca"  ? &options.client_ca_file
                        : name == "--client-crl" ? &options.client_crl_file
                                                 : nullptr;
    if (file == nullptr || value.empty()) return false;
    *file = value;
    return true;
}

bool known(const std::string& name) {
    static const char* const names[] = {"--listen",       "--cert",          "--key",
                                        "--data",         "--base-path",     "--threads",
                                        "--answer-cache", "--answer-budget", "--compression",
                                        "--client-ca",    "--client-crl"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names) || is_bound(name);
}

}  // namespace

ParsedOptions parse_server_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    ServerOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg == "--copy-data") {
            if (i + 2 >= args.size() || args[i + 1].empty() || args[i + 2].empty()) {
                parsed.error = "--copy-data takes two stores: FROM TO";
                return parsed;
            }
            options.copy_data = ServerOptions::CopyData{args[i + 1], args[i + 2]};
            i += 2;
            continue;
        }
        std::string name = arg;
        std::string value;
        const auto equals = arg.find('=');
        if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
        } else if (known(arg)) {
            if (i + 1 >= args.size()) {
                parsed.error = "missing value for " + arg;
                return parsed;
            }
            value = args[++i];
        }
        if (!known(name)) {
            parsed.error = "unknown option: " + shown(arg);
            return parsed;
        }
        std::string why;
        if (!apply(name, value, options, why)) {
            parsed.error = "invalid value for " + name + ": " + shown(value);
            if (!why.empty()) parsed.error += " (" + why + ")";
            return parsed;
        }
    }
    if (!options.client_crl_file.empty() && options.client_ca_file.empty()) {
        parsed.error = "--client-crl needs --client-ca";
        return parsed;
    }
    parsed.options = options;
    return parsed;
}

namespace {

std::string limits_usage() {
    return "\n"
           "Limits: what clients may take. A connection past a cap is closed before its TLS\n"
           "handshake and logged; a body past the budget is answered 503.\n"
           "\n"
           "  --max-connections N  open connections in all, 1 to 1000000 (default 1024); the\n"
           "                       open file limit is raised to match, or the server refuses\n"
           "                       to start\n"
           "  --max-connections-per-address N\n"
           "                       open connections from one client address (default 64;\n"
           "                       0: no cap, for a server behind a balancer, where every\n"
           "                       client has the balancer's address)\n"
           "  --body-budget BYTES  request bodies being read and handled at once, each counted\n"
           "                       as four times its length, its bytes and the parsed document\n"
           "                       (default and least: 67108864, 64 MiB, one 16 MiB body)\n"
           "\n"
           "  Fixed: a request header up to 8 KiB (else 431); a body up to 1 MiB, a POST of\n"
           "  users.json up to 16 MiB (else 413); TLS handshake within 10 s; a request within\n"
           "  30 s of the previous answer (or the handshake), a larger body as long as it\n"
           "  arrives at 64 KiB/s at least; an answer written within 30 s, or at 64 KiB/s,\n"
           "  and within 5 minutes whatever its size.\n";
}

}  // namespace

std::uint64_t least_body_budget() { return body_reservation(largest_body_limit); }

std::string server_usage() {
    return "usage: inventory-server [--listen HOST:PORT] [--cert FILE] [--key FILE]\n"
           "                        [--data FILE|URI] [--base-path /inventory/] [--threads N]\n"
           "                        [--answer-cache BYTES] [--answer-budget BYTES]\n"
           "                        [--compression on|off] [--client-ca FILE [--client-crl FILE]]\n"
           "                        [--max-connections N] [--max-connections-per-address N]\n"
           "                        [--body-budget BYTES]\n"
           "       inventory-server --copy-data FROM TO\n"
           "\n"
           "Serves the organisation item and user endpoints over HTTPS.\n"
           "\n"
           "  --listen HOST:PORT   IP address and port to listen on, [::1]:PORT for IPv6\n"
           "                       (default 127.0.0.1:8443; port 0 picks a free one, printed\n"
           "                       at start)\n"
           "  --cert FILE          certificate chain in PEM (default ./server-data/server.crt)\n"
           "  --key FILE           private key in PEM (default ./server-data/server.key)\n"
           "  --data FILE|URI      SQLite data file, created when missing\n"
           "                       (default ./server-data/inventory-server.db), or a PostgreSQL\n"
           "                       database: postgresql://USER@HOST:PORT/DB (the password from\n"
           "                       ~/.pgpass or PGPASSFILE; the database must be UTF8)\n"
           "  --base-path PATH     directory the endpoints live under (default /inventory/)\n"
           "  --threads N          worker threads, 1 to 256 (default: one per processor); one\n"
           "                       database connection each\n"
           "  --answer-cache BYTES memory for reused get_items answers, keys and bookkeeping\n"
           "                       counted (default 67108864; 0 keeps none)\n"
           "  --answer-budget BYTES\n"
           "                       memory for get_items answers being written at once, each\n"
           "                       counted once however many clients it goes to; an answer\n"
           "                       past it is refused (503) and logged (default 268435456)\n"
           "  --compression on|off get_items answers in zstd or gzip for clients that accept\n"
           "                       it (default on)\n"
           "  --copy-data FROM TO  copy every item (ids kept) and user record from one store\n"
           "                       (file or URI) into another that holds none, then exit\n"
           "  --client-ca FILE     admit only clients with a certificate of these CAs (PEM) for\n"
           "                       client authentication; its O values are the organisations\n"
           "                       it may act for (default: anyone may act for any)\n"
           "  --client-crl FILE    refuse the certificates these CRLs (PEM) revoke; re-read when\n"
           "                       the file changes and, with the CA file, on SIGHUP\n"
           "  --help               show this text\n" +
           limits_usage();
}

unsigned worker_threads(const ServerOptions& options) {
    if (options.threads != 0) return options.threads;
    return std::max(2u, std::thread::hardware_concurrency());
}
