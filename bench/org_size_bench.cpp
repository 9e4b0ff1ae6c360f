// What one organisation's size costs another's requests: organisation B's login, registration
// and item write, each on a fresh connection as the program makes them, on two servers alike
// but for A: on one A holds no account, on the other ACCOUNTS of them. The two are timed in
// turns, sample by sample, so that a slow spell of the machine falls on both. For `make bench`,
// against two release servers started with --client-ca and a quota that lets A grow that far:
//   bench_org_sizes PORT_EMPTY PORT_FULL CA CERT_DIR ACCOUNTS
// CERT_DIR holds a.crt, a.key (organisation A) and b.crt, b.key (organisation B). Prints one
// line per figure: name, milliseconds with A full, milliseconds with A empty (medians).

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "median.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::string ca_file;
std::string cert_dir;
constexpr int samples = 31;
const std::string hash(64, 'a');

struct Answer {
    int status = 0;
    std::string body;
};

// One request to the server on PORT, on a connection of its own, showing the organisation's
// certificate.
Answer call(int port, const std::string& organization, const std::string& method,
            const std::string& path, const std::string& body = {}) {
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(ca_file);
    tls.use_certificate_chain_file(cert_dir + "/" + organization + ".crt");
    tls.use_private_key_file(cert_dir + "/" + organization + ".key", asio::ssl::context::pem);
    asio::ssl::stream<tcp::socket> stream(io, tls);
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    stream.next_layer().set_option(tcp::no_delay(true));
    stream.handshake(asio::ssl::stream_base::client);
    std::string request = method + " /inventory/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (method == "POST")
        request +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    request += "Connection: close\r\n\r\n" + body;
    asio::write(stream, asio::buffer(request));
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(1024 * 1024 * 1024);
    http::read(stream, buffer, parser);
    return {static_cast<int>(parser.get().result_int()), parser.get().body()};
}

std::string member(const std::string& name, const std::string& organization) {
    return "\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" + hash +
           "\", \"organization_id\": \"" + organization + "\"}";
}

void expect_success(const Answer& answer, const char* what) {
    if (answer.status != 200 || answer.body.find("\"success\": true") == std::string::npos)
        throw std::runtime_error(std::string(what) + " failed: " + std::to_string(answer.status) +
                                 " " + answer.body.substr(0, 200));
}

struct Figures {
    double login = 0;
    double registration = 0;
    double sync = 0;
};

double time_ms(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Medians of one of B's requests on both servers, taken in turns, each server first in every
// other turn.
std::pair<double, double> in_turns(int empty_port, int full_port,
                                   const std::function<void(int)>& request) {
    std::vector<double> empty, full;
    for (int i = 0; i < samples; ++i) {
        const bool full_first = i % 2 == 0;
        if (full_first) full.push_back(time_ms([&] { request(full_port); }));
        empty.push_back(time_ms([&] { request(empty_port); }));
        if (!full_first) full.push_back(time_ms([&] { request(full_port); }));
    }
    return {median(empty), median(full)};
}

int registered = 0;

// B's three requests as its program makes them; the first of each pair with A empty.
std::pair<Figures, Figures> time_b(int empty_port, int full_port) {
    Figures empty, full;
    std::tie(empty.login, full.login) = in_turns(empty_port, full_port, [](int port) {
        if (call(port, "b", "GET", "users.json").status != 200)
            throw std::runtime_error("login failed");
    });
    std::tie(empty.registration, full.registration) = in_turns(empty_port, full_port, [](int port) {
        // The document read, the new member appended, the whole posted back.
        std::string document = call(port, "b", "GET", "users.json").body;
        document.pop_back();
        document += ", " + member("b-new-" + std::to_string(++registered), "B") + "}";
        expect_success(call(port, "b", "POST", "users.json", document), "B's registration");
    });
    std::tie(empty.sync, full.sync) = in_turns(empty_port, full_port, [](int port) {
        expect_success(call(port, "b", "POST", "sync_items",
                            R"({"organization_id": "B", "items": [{"name": "n", "quantity": 1, )"
                            R"("price": 1.0, "organization_id": "B"}]})"),
                       "B's sync_items");
    });
    return {empty, full};
}

// B has a shop's share of accounts of its own.
void fill_b(int port) {
    std::string document = "{";
    for (int i = 0; i < 100; ++i)
        document += (i > 0 ? ", " : "") + member("b-" + std::to_string(i), "B");
    expect_success(call(port, "b", "POST", "users.json", document + "}"), "B's accounts");
}

// A's accounts, posted in documents of new members only (each within the 16 MiB limit).
void fill_a(int port, int accounts) {
    constexpr int batch = 100'000;
    for (int first = 0; first < accounts; first += batch) {
        std::string document = "{";
        for (int i = first; i < std::min(accounts, first + batch); ++i) {
            if (document.size() > 1) document += ", ";
            document += member("a-" + std::to_string(i), "A");
        }
        expect_success(call(port, "a", "POST", "users.json", document + "}"), "A's accounts");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_org_sizes PORT_EMPTY PORT_FULL CA CERT_DIR ACCOUNTS\n");
        return 2;
    }
    const int empty_port = std::atoi(argv[1]);
    const int full_port = std::atoi(argv[2]);
    ca_file = argv[3];
    cert_dir = argv[4];
    const int accounts = std::atoi(argv[5]);
    try {
        fill_b(empty_port);
        fill_b(full_port);
        const auto start = Clock::now();
        fill_a(full_port, accounts);
        std::fprintf(stderr, "A's %d accounts posted in %.1f s\n", accounts,
                     std::chrono::duration<double>(Clock::now() - start).count());
        const auto [empty, full] = time_b(empty_port, full_port);
        std::printf("B's login, A at %dk accounts / none\t%.2f\t%.2f\n", accounts / 1000,
                    full.login, empty.login);
        std::printf("B's registration, A at %dk / none\t%.2f\t%.2f\n", accounts / 1000,
                    full.registration, empty.registration);
        std::printf("B's sync_items, A at %dk / none\t%.2f\t%.2f\n", accounts / 1000, full.sync,
                    empty.sync);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_org_sizes: %s\n", e.what());
        return 1;
    }
    return 0;
}
