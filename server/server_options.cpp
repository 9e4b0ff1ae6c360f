#include "server_options.h"

#include <algorithm>
#include <charconv>
#include <thread>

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

// Applies one option with its value; false when the value is not acceptable.
bool apply(const std::string& name, const std::string& value, ServerOptions& options) {
    if (name == "--listen") return read_listen(value, options);
    if (name == "--base-path") return read_base_path(value, options);
    if (name == "--answer-cache") {
        unsigned long number = 0;
        if (!read_number(value, 1ul << 40, number)) return false;
        options.answer_cache_bytes = number;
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
    static const char* const names[] = {"--listen",       "--cert",      "--key",
                                        "--data",         "--base-path", "--threads",
                                        "--answer-cache", "--client-ca", "--client-crl"};
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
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
        if (!apply(name, value, options)) {
            parsed.error = "invalid value for " + name + ": " + shown(value);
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

std::string server_usage() {
    return "usage: inventory-server [--listen HOST:PORT] [--cert FILE] [--key FILE]\n"
           "                        [--data FILE|URI] [--base-path /inventory/] [--threads N]\n"
           "                        [--answer-cache BYTES] [--client-ca FILE [--client-crl FILE]]\n"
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
           "  --copy-data FROM TO  copy every item (ids kept) and user record from one store\n"
           "                       (file or URI) into another that holds none, then exit\n"
           "  --client-ca FILE     admit only clients with a certificate of these CAs (PEM) for\n"
           "                       client authentication; its O values are the organisations\n"
           "                       it may act for (default: anyone may act for any)\n"
           "  --client-crl FILE    refuse the certificates these CRLs (PEM) revoke; re-read when\n"
           "                       the file changes and, with the CA file, on SIGHUP\n"
           "  --help               show this text\n";
}

unsigned worker_threads(const ServerOptions& options) {
    if (options.threads != 0) return options.threads;
    return std::max(2u, std::thread::hardware_concurrency());
}
