#include "store/postgres/pg_hosts.h"

#include <libpq-fe.h>

#include <charconv>
#include <map>

namespace {

// Before the URI's own, so the URI may set them otherwise: a host that vanished is found dead
// within about ten seconds on an idle or sending connection.
const std::map<std::string, std::string> defaults = {
    {"connect_timeout", "2"},
    {"keepalives", "1"},
    {"keepalives_idle", "5"},
    {"keepalives_interval", "2"},
    {"keepalives_count", "2"},
    {"tcp_user_timeout", "5000"},
    {"application_name", "inventory-server"},
};
// What the server relies on, whatever the URI says.
const std::map<std::string, std::string> fixed = {{"client_encoding", "UTF8"}};

std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        parts.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// libpq's reading: zero or less waits for ever, and the least is 2 s.
std::chrono::milliseconds timeout_of(const std::string& text) {
    int seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds <= 0)
        return std::chrono::milliseconds(0);
    return std::chrono::seconds(std::max(seconds, 2));
}

}  // namespace

std::vector<const char*> PgHosts::Keywords::name_pointers() const {
    std::vector<const char*> pointers;
    for (const std::string& name : names) pointers.push_back(name.c_str());
    pointers.push_back(nullptr);
    return pointers;
}

std::vector<const char*> PgHosts::Keywords::value_pointers() const {
    std::vector<const char*> pointers;
    for (const std::string& value : values) pointers.push_back(value.c_str());
    pointers.push_back(nullptr);
    return pointers;
}

std::unique_ptr<PgHosts> PgHosts::parse(const std::string& uri, std::string& error) {
    // libpq's own parse errors may quote the URI, password and all: they are not passed on.
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parse_error);
    PQfreemem(parse_error);
    if (options == nullptr) {
        error = "the PostgreSQL URI is not valid (it is not shown here: it may hold a password)";
        return nullptr;
    }
    std::map<std::string, std::string> given;
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option)
        if (option->val != nullptr) given[option->keyword] = option->val;
    PQconninfoFree(options);

    const std::vector<std::string> hosts = split(given.count("host") ? given["host"] : "");
    const std::vector<std::string> addresses =
        split(given.count("hostaddr") ? given["hostaddr"] : "");
    const std::vector<std::string> ports = split(given.count("port") ? given["port"] : "");
    const std::size_t count = std::max(hosts.size(), addresses.size());
    if ((hosts.size() != count && hosts.size() != 1) ||
        (addresses.size() != count && addresses.size() != 1) ||
        (ports.size() != count && ports.size() != 1)) {
        error = "the PostgreSQL URI names a different number of hosts, addresses and ports";
        return nullptr;
    }
    for (const char* name : {"host", "hostaddr", "port", "target_session_attrs"}) given.erase(name);
    std::map<std::string, std::string> common = defaults;
    for (const auto& [name, value] : given) common[name] = value;
    for (const auto& [name, value] : fixed) common[name] = value;

    auto made = std::unique_ptr<PgHosts>(new PgHosts());
    made->connect_timeout_ = timeout_of(common["connect_timeout"]);
    const auto pick = [](const std::vector<std::string>& list, std::size_t i) {
        return list.size() == 1 ? list.front() : list[i];
    };
    for (std::size_t i = 0; i < count; ++i) {
        Keywords keywords;
        for (const auto& [name, value] : common) {
            keywords.names.push_back(name);
            keywords.values.push_back(value);
        }
        const std::pair<const char*, std::string> own[] = {
            {"host", pick(hosts, i)}, {"hostaddr", pick(addresses, i)}, {"port", pick(ports, i)}};
        for (const auto& [name, value] : own) {
            if (value.empty()) continue;
            keywords.names.push_back(name);
            keywords.values.push_back(value);
        }
        made->hosts_.push_back(std::move(keywords));
    }
    made->down_.assign(count, false);
    return made;
}

std::vector<std::size_t> PgHosts::order() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::size_t> order;
    for (const bool later : {false, true})
        for (std::size_t host = 0; host < down_.size(); ++host)
            if (down_[host] == later) order.push_back(host);
    return order;
}

bool PgHosts::is_down(std::size_t host) const {
    std::lock_guard<std::mutex> guard(lock_);
    return down_[host];
}

bool PgHosts::mark_down(std::size_t host) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool was_up = !down_[host];
    down_[host] = true;
    return was_up;
}

bool PgHosts::mark_up(std::size_t host) {
    std::lock_guard<std::mutex> guard(lock_);
    const bool was_down = down_[host];
    down_[host] = false;
    return was_down;
}

bool PgHosts::any_up() const {
    std::lock_guard<std::mutex> guard(lock_);
    for (const bool down : down_)
        if (!down) return true;
    return false;
}
