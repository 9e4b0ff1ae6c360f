#include "server_options.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "http/address_ranges.h"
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
bool read_host_port(const std::string& text, std::string& host_out, std::uint16_t& port_out) {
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
    host_out = host;
    port_out = static_cast<std::uint16_t>(number);
    return true;
}

bool read_base_path(const std::string& text, ServerOptions& options) {
    if (text.empty() || text.front() != '/' || text.find_first_of("?# ") != std::string::npos)
        return false;
    options.base_path = text.back() == '/' ? text : text + "/";
    return true;
}

// The options that bound what clients may take; false when the value is not acceptable.
bool apply_bound(const std::string& name, const std::string& value, ServerOptions& options) {
    ServerBounds& bounds = options.bounds;
    unsigned long number = 0;
    if (name == "--silent-timeout") {
        if (!read_number(value, 10, number) || number == 0) return false;
        options.limits.silent_timeout = std::chrono::seconds(number);
        return true;
    }
    if (name == "--body-budget-per-client") {
        if (!read_number(value, 100, number) || number == 0) return false;
        bounds.body_share_percent = static_cast<unsigned>(number);
        return true;
    }
    if (name == "--body-budget") {
        if (!read_number(value, 1ul << 40, number)) return false;
        bounds.body_budget = number;
        return true;
    }
    if (name == "--max-items-per-organization" || name == "--max-accounts-per-organization") {
        if (!read_number(value, 1ul << 40, number)) return false;
        (name == "--max-items-per-organization" ? options.quotas.items_per_organization
                                                : options.quotas.accounts_per_organization) =
            number;
        return true;
    }
    if (!read_number(value, 1'000'000, number)) return false;
    if (name == "--max-connections-per-address") {
        bounds.max_connections_per_address = number;
        return true;
    }
    if (name == "--max-connections-per-prefix") {
        bounds.max_connections_per_prefix = number;
        return true;
    }
    if (number == 0) return false;
    (name == "--max-connections" ? bounds.max_connections : bounds.max_handshakes) = number;
    return true;
}

const char* const bound_names[] = {"--max-connections",
                                   "--max-connections-per-address",
                                   "--max-connections-per-prefix",
                                   "--max-handshakes",
                                   "--silent-timeout",
                                   "--body-budget",
                                   "--body-budget-per-client",
                                   "--max-items-per-organization",
                                   "--max-accounts-per-organization"};

bool is_bound(const std::string& name) {
    return std::find(std::begin(bound_names), std::end(bound_names), name) != std::end(bound_names);
}

// "" when one client's share of the body budget holds the largest body allowed, else why not.
std::string check_body_budget(const ServerBounds& bounds, bool budget_given) {
    const std::uint64_t least = least_body_budget(bounds.body_share_percent);
    if (bounds.body_budget >= least) return {};
    const std::string share = std::to_string(bounds.body_share_percent);
    if (budget_given)
        return "invalid value for --body-budget: " + std::to_string(bounds.body_budget) +
               " (at least " + std::to_string(least) + ", so that one client's share of it, " +
               share + " %, holds what a body of the largest size allowed reserves)";
    return "invalid value for --body-budget-per-client: " + share + " (a share of " + share +
           " % of the default --body-budget cannot hold what a body of the largest size allowed "
           "reserves; give --body-budget " +
           std::to_string(least) + " or more)";
}

// Applies one option with its value; false when the value is not acceptable.
bool apply(const std::string& name, const std::string& value, ServerOptions& options) {
    if (is_bound(name)) return apply_bound(name, value, options);
    if (name == "--listen") return read_host_port(value, options.host, options.port);
    if (name == "--admin-listen")
        return read_host_port(value, options.admin_host, options.admin_port);
    if (name == "--proxy-protocol-from") {
        if (!AddressRanges::parse(value)) return false;
        options.proxy_protocol_from = value;
        return true;
    }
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
    if (name == "--request-time") {
        unsigned long number = 0;
        if (!read_number(value, 29, number) || number == 0) return false;
        options.request_time_seconds = static_cast<unsigned>(number);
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
    static const char* const names[] = {"--listen",       "--cert",
                                        "--key",          "--data",
                                        "--base-path",    "--threads",
                                        "--answer-cache", "--answer-budget",
                                        "--compression",  "--request-time",
                                        "--client-ca",    "--client-crl",
                                        "--admin-listen", "--proxy-protocol-from"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names) || is_bound(name);
}

}  // namespace

ParsedOptions parse_server_options(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    ServerOptions options;
    bool budget_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            parsed.help = true;
            return parsed;
        }
        if (arg == "--version") {
            parsed.version = true;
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
        if (!apply(name, value, options)) {
            parsed.error = "invalid value for " + name + ": " + shown(value);
            return parsed;
        }
        budget_given = budget_given || name == "--body-budget";
    }
    if (!options.client_crl_file.empty() && options.client_ca_file.empty()) {
        parsed.error = "--client-crl needs --client-ca";
        return parsed;
    }
    parsed.error = check_body_budget(options.bounds, budget_given);
    if (!parsed.error.empty()) return parsed;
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
           "  --max-connections-per-prefix N\n"
           "                       open connections from one network, an IPv4 /24 or an IPv6\n"
           "                       /64 (default 256; 0: no cap, as behind a balancer)\n"
           "  --max-handshakes N   connections still in their TLS handshake (default a quarter\n"
           "                       of --max-connections); at this cap, or at --max-connections,\n"
           "                       a new connection closes the oldest handshake of the network\n"
           "                       holding the most, never a connection past its handshake\n"
           "  --silent-timeout SECONDS\n"
           "                       a connection that sends nothing is closed after this, 1 to\n"
           "                       10 (default 3)\n"
           "  --body-budget BYTES  request bodies being read and handled at once, counted as\n"
           "                       they arrive at four times their bytes, the bytes and the\n"
           "                       parsed document (default and least: 268435456, 256 MiB)\n"
           "  --body-budget-per-client PERCENT\n"
           "                       the share of it one client (a certificate, or an address\n"
           "                       without one) may hold, 1 to 100 (default 25); a share must\n"
           "                       hold one 16 MiB body (64 MiB), which sets the least budget\n"
           "  --max-items-per-organization N\n"
           "                       items one organisation may hold (default 1000000; 0: no\n"
           "                       cap); a sync_items that would add past it is answered 403\n"
           "  --max-accounts-per-organization N\n"
           "                       accounts one organisation may hold (default 100000; 0: no\n"
           "                       cap); a users.json post past it is answered 403\n"
           "\n"
           "  Fixed: a request header up to 8 KiB (else 431); a body up to 1 MiB, a POST of\n"
           "  users.json up to 16 MiB (else 413); TLS handshake within 10 s; a request within\n"
           "  30 s of the previous answer (or the handshake), a larger body as long as it\n"
           "  arrives at 64 KiB/s at least from its first byte; an answer written within 30 s,\n"
           "  or at 64 KiB/s, and within 5 minutes whatever its size.\n";
}

}  // namespace

std::uint64_t least_body_budget(unsigned share_percent) {
    const std::uint64_t largest = body_reservation(largest_body_limit) * 100;
    return (largest + share_percent - 1) / share_percent;
}

std::string server_usage() {
    return "usage: inventory-server [--listen HOST:PORT] [--cert FILE] [--key FILE]\n"
           "                        [--data FILE|URI] [--base-path /inventory/] [--threads N]\n"
           "                        [--answer-cache BYTES] [--answer-budget BYTES]\n"
           "                        [--compression on|off] [--request-time SECONDS]\n"
           "                        [--client-ca FILE [--client-crl FILE]]\n"
           "                        [--max-connections N] [--max-connections-per-address N]\n"
           "                        [--max-connections-per-prefix N] [--max-handshakes N]\n"
           "                        [--silent-timeout SECONDS] [--body-budget BYTES]\n"
           "                        [--body-budget-per-client PERCENT]\n"
           "                        [--max-items-per-organization N]\n"
           "                        [--max-accounts-per-organization N]\n"
           "                        [--proxy-protocol-from CIDR[,CIDR...]] [--admin-listen "
           "HOST:PORT]\n"
           "       inventory-server --copy-data FROM TO\n"
           "       inventory-server --help | --version\n"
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
           "                       ~/.pgpass or PGPASSFILE; the database must be UTF8); with\n"
           "                       several hosts (HOST:PORT,HOST:PORT) the one that takes writes\n"
           "                       is used, and the server follows it when another takes over\n"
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
           "  --request-time SECONDS\n"
           "                       how long a request may take at the store, 1 to 29 (default\n"
           "                       20); a write whose database connection went is run again on\n"
           "                       a new one within it\n"
           "  --copy-data FROM TO  copy every item (ids kept) and user record from one store\n"
           "                       (file or URI) into another that holds none, then exit\n"
           "  --client-ca FILE     admit only clients with a certificate of these CAs (PEM) for\n"
           "                       client authentication; its O values are the organisations\n"
           "                       it may act for (default: anyone may act for any)\n"
           "  --client-crl FILE    refuse the certificates these CRLs (PEM) revoke; re-read when\n"
           "                       the file changes and, with the CA file, on SIGHUP\n"
           "  --proxy-protocol-from CIDR[,CIDR...]\n"
           "                       connections from these addresses (balancers) must start\n"
           "                       with a PROXY protocol version 2 header, whose client\n"
           "                       address is then logged and capped; from any other address\n"
           "                       such a header is refused (default: none)\n"
           "  --admin-listen HOST:PORT\n"
           "                       plain HTTP, for loopback or a private network only:\n"
           "                       GET /health (200, or 503 when the store takes no write\n"
           "                       within 1 s) and GET /metrics (Prometheus text)\n"
           "                       (default: off)\n"
           "  --help               show this text\n"
           "  --version            show the version\n" +
           limits_usage();
}

std::string server_version() { return std::string("inventory-server ") + INVENTORY_VERSION; }

namespace {

std::string host_port(const std::string& host, std::uint16_t port) {
    return endpoint_text(host, port);
}

// A PostgreSQL URI by its parts that hold no secret: user, hosts, ports, database.
std::string database_summary(const std::string& uri) {
    char* parse_error = nullptr;
    PQconninfoOption* parts = PQconninfoParse(uri.c_str(), &parse_error);
    PQfreemem(parse_error);
    if (parts == nullptr) return "PostgreSQL (a URI that does not parse)";
    std::string user, host, port, database;
    for (PQconninfoOption* part = parts; part->keyword != nullptr; ++part) {
        if (part->val == nullptr) continue;
        const std::string keyword = part->keyword;
        if (keyword == "user") user = part->val;
        if (keyword == "host") host = part->val;
        if (keyword == "hostaddr" && host.empty()) host = part->val;
        if (keyword == "port") port = part->val;
        if (keyword == "dbname") database = part->val;
    }
    PQconninfoFree(parts);
    std::string text = "PostgreSQL ";
    if (!user.empty()) text += user + "@";
    text += host.empty() ? "(local socket)" : host;
    if (!port.empty()) text += " port " + port;
    return text + " database " + (database.empty() ? "(default)" : database);
}

}  // namespace

std::string options_summary(const ServerOptions& options) {
    const bool uri =
        options.data.rfind("postgresql://", 0) == 0 || options.data.rfind("postgres://", 0) == 0;
    std::string text = server_version() + " starting: listen " +
                       host_port(options.host, options.port) + options.base_path;
    text += ", data " + (uri ? database_summary(options.data) : "SQLite " + options.data);
    text += ", certificate " + options.cert_file;
    text += ", client CA " + (options.client_ca_file.empty() ? "none" : options.client_ca_file);
    if (!options.client_ca_file.empty())
        text +=
            ", client CRL " + (options.client_crl_file.empty() ? "none" : options.client_crl_file);
    const auto cap = [](std::size_t value) {
        return value == 0 ? std::string("no cap") : std::to_string(value);
    };
    const ServerBounds& bounds = options.bounds;
    text += ", threads " + std::to_string(worker_threads(options));
    text += ", answer cache " + std::to_string(options.answer_cache_bytes) + " bytes";
    text += ", answer budget " + std::to_string(options.answer_budget_bytes) + " bytes";
    text += std::string(", compression ") + (options.compression ? "on" : "off");
    text += ", request time " + std::to_string(options.request_time_seconds) + " s";
    text += ", max connections " + std::to_string(bounds.max_connections);
    text += ", per address " + cap(bounds.max_connections_per_address);
    text += ", per network " + cap(bounds.max_connections_per_prefix);
    text += ", handshakes " + std::to_string(bounds.handshake_cap());
    text += ", body budget " + std::to_string(bounds.body_budget) + " bytes (" +
            std::to_string(bounds.body_share_percent) + "% per client)";
    text += ", items per organisation " + std::to_string(options.quotas.items_per_organization);
    text +=
        ", accounts per organisation " + std::to_string(options.quotas.accounts_per_organization);
    text += ", PROXY headers from " +
            (options.proxy_protocol_from.empty() ? "nowhere" : options.proxy_protocol_from);
    text += ", administration " +
            (options.admin_host.empty()
                 ? std::string("off")
                 : "http://" + host_port(options.admin_host, options.admin_port) + "/");
    return text;
}

unsigned worker_threads(const ServerOptions& options) {
    if (options.threads != 0) return options.threads;
    return std::max(2u, std::thread::hardware_concurrency());
}
