// Loads an organisation server the way an attacker would, in bounded loops, for `make soak`:
//   soak_load ids   PORT CA CERTS REQUESTS ID_BYTES CONNECTIONS  GET get_items, a new id each time
//   soak_load flat  PORT CA CERTS POSTS PARALLEL MEMBERS         sync_items of one flat object
//   soak_load slow  PORT CA CERTS BODIES HEADERS ADDRESSES SECONDS  a part of a request, then wait
//   soak_load bare  PORT CA CERTS CONNECTIONS SECONDS   headers of 16 MiB bodies that never come
//   soak_load flood PORT CA CERTS ADDRESSES PER_ADDRESS SECONDS  TCP connections that send nothing
//   soak_load fill  PORT CA CERTS ORGANISATION ITEMS  adds that many items to the organisation
//   soak_load readers PORT CA CERTS ORGANISATION CONNECTIONS SECONDS  ask for its items, read none
// Every mode probes the server while it runs (a fresh connection, one get_items; for bare, one
// sync_items of another organisation) and prints the probe's waits. Only for 127.0.0.1; the
// server's certificate must verify against CA. CERTS holds the attacker's client certificate
// (a.crt, a.key, organisation A) and the probe's (b.crt, b.key, organisation B).

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/server/silent_flood.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

int port = 0;
std::string ca_file;
std::string certs;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One client connection, blocking; every failure throws. It shows the attacker's certificate,
// or the probe's.
class Client {
  public:
    // receive_buffer: when not 0, the socket's receive buffer, so a reader that stops reading
    // soon stops the server's writes.
    explicit Client(const std::string& source = "127.0.0.1", const std::string& who = "a",
                    int receive_buffer = 0) {
        tls_.load_verify_file(ca_file);
        // The stream's TLS object exists already: the certificate goes on it.
        const std::string cert = certs + "/" + who + ".crt";
        const std::string key = certs + "/" + who + ".key";
        if (SSL_use_certificate_chain_file(stream_.native_handle(), cert.c_str()) != 1 ||
            SSL_use_PrivateKey_file(stream_.native_handle(), key.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot use " + cert);
        stream_.set_verify_mode(asio::ssl::verify_peer);
        tcp::socket& socket = stream_.next_layer();
        socket.open(tcp::v4());
        if (receive_buffer > 0)
            socket.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
        socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        socket.set_option(tcp::no_delay(true));
        stream_.handshake(asio::ssl::stream_base::client);
    }

    void send(const std::string& bytes) { asio::write(stream_, asio::buffer(bytes)); }

    // The status of the next answer, reading its head only.
    int read_head_status() {
        http::response_parser<http::empty_body> parser;
        parser.body_limit(boost::none);  // the body is never read
        http::read_header(stream_, buffer_, parser);
        return static_cast<int>(parser.get().result_int());
    }

    int read_status() {
        http::response_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        http::read(stream_, buffer_, parser);
        return static_cast<int>(parser.get().result_int());
    }

  private:
    asio::io_context io_;
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    asio::ssl::stream<tcp::socket> stream_{io_, tls_};
    beast::flat_buffer buffer_;
};

std::string get(const std::string& target, bool keep_alive) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
           (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
}

std::string post_head(const std::string& target, std::size_t length) {
    return "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

const std::string probe_get =
    "GET /inventory/get_items?organization_id=B HTTP/1.1\r\n"
    "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";

// A request now and then on a fresh connection, as a shop's program of organisation B would
// send it, timed from connect to answer.
class Probe {
  public:
    explicit Probe(std::string request = probe_get)
        : request_(std::move(request)), thread_([this] { run(); }) {}
    ~Probe() { stop(); }

    void stop() {
        if (!thread_.joinable()) return;
        done_ = true;
        thread_.join();
        std::vector<double> sorted = waits_;
        std::sort(sorted.begin(), sorted.end());
        if (sorted.empty()) {
            std::printf("probe: no answer (%d failed)\n", failures_);
            return;
        }
        std::printf("probe: %zu answers, median %.1f ms, longest %.1f ms, %d failed\n",
                    sorted.size(), sorted[sorted.size() / 2], sorted.back(), failures_);
    }

  private:
    void run() {
        while (!done_) {
            const auto start = Clock::now();
            try {
                Client client("127.0.0.1", "b");
                client.send(request_);
                if (client.read_status() == 200)
                    waits_.push_back(ms_since(start));
                else
                    ++failures_;
            } catch (const std::exception&) {
                ++failures_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }

    const std::string request_;
    std::atomic<bool> done_{false};
    std::vector<double> waits_;
    int failures_ = 0;
    std::thread thread_;
};

class Statuses {
  public:
    void add(int status) {
        std::lock_guard<std::mutex> guard(lock_);
        ++counts_[status];
    }
    std::string text() const {
        std::string out;
        for (const auto& [status, count] : counts_)
            out += (out.empty() ? "" : ", ") +
                   (status == 0 ? std::string("failed") : std::to_string(status)) + ": " +
                   std::to_string(count);
        return out;
    }

  private:
    mutable std::mutex lock_;
    std::map<int, int> counts_;
};

// One sync_items post on a connection of its own; its status, 0 when it failed.
void post_sync_items(const std::string& body, Statuses& statuses) {
    try {
        Client client;
        client.send(post_head("/inventory/sync_items", body.size()) + body);
        statuses.add(client.read_status());
    } catch (const std::exception&) {
        statuses.add(0);
    }
}

// GET get_items with a new organisation id of id_bytes each time, over kept-alive connections.
void distinct_ids(int requests, int id_bytes, int connections) {
    Probe probe;
    Statuses statuses;
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&] {
            std::unique_ptr<Client> client;
            for (int i = next++; i < requests; i = next++) {
                std::string id = std::to_string(i) + "-";
                id += std::string(static_cast<std::size_t>(id_bytes) - id.size(), 'x');
                try {
                    if (!client) client = std::make_unique<Client>();
                    client->send(get("/inventory/get_items?organization_id=" + id, true));
                    statuses.add(client->read_status());
                } catch (const std::exception&) {
                    statuses.add(0);
                    client.reset();
                }
            }
        });
    for (auto& thread : threads) thread.join();
    std::printf("distinct ids: %d requests of %d-byte ids in %.1f s (%s)\n", requests, id_bytes,
                ms_since(start) / 1000, statuses.text().c_str());
}

// sync_items bodies holding one object of many members, parallel at a time.
void flat_objects(int posts, int parallel, int members) {
    std::string body = "{";
    for (int i = 0; i < members; ++i) body += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
    body += "}";
    Probe probe;
    Statuses statuses;
    std::atomic<int> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back([&] {
            for (int i = next++; i < posts; i = next++) post_sync_items(body, statuses);
        });
    for (auto& thread : threads) thread.join();
    std::printf("flat objects: %d bodies of %d members (%zu KiB), %d at once, in %.1f s (%s)\n",
                posts, members, body.size() / 1024, parallel, ms_since(start) / 1000,
                statuses.text().c_str());
}

// Connections that send a part of a request and wait: bodies declared 1 MiB long of which
// 64 KiB came, and headers cut in half; spread over source addresses of as many networks,
// 127.0.2.1 and up.
void slow_connections(int bodies, int headers, int addresses, int seconds) {
    const std::size_t declared = 1024 * 1024;
    const std::string body_start = post_head("/inventory/sync_items", declared) +
                                   "{\"organization_id\": \"o\", \"items\": [" +
                                   std::string(64 * 1024, ' ');
    const std::string half_header = "GET /inventory/users.json HTTP/1.1\r\nHost: 127.0";
    std::vector<std::unique_ptr<Client>> held;
    int refused = 0;
    for (int i = 0; i < bodies + headers; ++i) {
        const std::string source = "127.0." + std::to_string(2 + i % addresses) + ".1";
        try {
            auto client = std::make_unique<Client>(source);
            client->send(i < bodies ? body_start : half_header);
            held.push_back(std::move(client));
        } catch (const std::exception&) {
            ++refused;  // closed before or in the handshake
        }
    }
    std::printf("slow: %d connections opened, %d refused at connect\n",
                static_cast<int>(held.size()), refused);
    std::fflush(stdout);
    {
        Probe probe;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    std::fflush(stdout);
}

// Connections of one client, each sending the header of a 16 MiB user document and nothing
// after it, opened again whenever the server closes one; meanwhile organisation B writes.
void bare_headers(int connections, int seconds) {
    // Left to the threads, which wait in reads the server ends only within its request
    // time-out, until the process ends.
    struct Shared {
        const std::string header = post_head("/inventory/users.json", 16 * 1024 * 1024);
        std::atomic<bool> done{false};
        std::atomic<int> opened{0};
    };
    Shared& shared = *new Shared;
    std::vector<std::thread> threads;
    for (int c = 0; c < connections; ++c)
        threads.emplace_back([&shared] {
            while (!shared.done) {
                try {
                    Client client;
                    client.send(shared.header);
                    ++shared.opened;
                    client.read_status();  // until the server cuts it off
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
        });
    {
        const std::string write = R"({"organization_id": "B", "items": [{"name": "n", )"
                                  R"("quantity": 1, "price": 1.0, "organization_id": "B"}]})";
        Probe probe(post_head("/inventory/sync_items", write.size()) + write);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
    shared.done = true;
    for (auto& thread : threads) thread.detach();
    std::printf("bare headers: %d connections, %d headers sent in %d s\n", connections,
                shared.opened.load(), seconds);
}

// TCP connections that never send a byte, from addresses of as many networks (127.0.N.1),
// each opened again at once when the server closes it; meanwhile B's probe asks.
void silent_flood(int addresses, int per_address, int seconds) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;  // a socket each
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<std::string> sources;
    for (int a = 0; a < addresses; ++a) sources.push_back("127.0." + std::to_string(2 + a) + ".1");
    std::size_t reopened = 0;
    {
        const SilentFlood flood(port, sources, per_address);
        Probe probe;
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        reopened = flood.reopened();
    }
    std::printf(
        "silent flood: %d connections from %d networks, %zu closed by the server and "
        "opened again in %d s\n",
        addresses * per_address, addresses, reopened, seconds);
}

// Adds the items in bodies below the 1 MiB limit, names long enough that each item takes about
// 130 bytes of the answer.
void fill(const std::string& organization, int items) {
    constexpr int per_body = 6000;
    Statuses statuses;
    const auto start = Clock::now();
    for (int first = 0; first < items; first += per_body) {
        std::string body = "{\"organization_id\": \"" + organization + "\", \"items\": [";
        for (int i = first; i < std::min(items, first + per_body); ++i)
            body += (i > first ? ", " : "") +
                    std::string("{\"name\": \"a part of the soak, number ") + std::to_string(i) +
                    "\", \"quantity\": " + std::to_string(i % 1000) +
                    ", \"price\": 12.5, \"organization_id\": \"" + organization + "\"}";
        body += "]}";
        post_sync_items(body, statuses);
    }
    std::printf("fill: %d items in %.1f s (%s)\n", items, ms_since(start) / 1000,
                statuses.text().c_str());
}

// Connections that ask for the organisation's items, read the head of the answer and nothing
// more, held open while the probe runs.
void silent_readers(const std::string& organization, int connections, int seconds) {
    std::vector<std::unique_ptr<Client>> held;
    Statuses statuses;
    for (int i = 0; i < connections; ++i) {
        try {
            auto client = std::make_unique<Client>("127.0.0.1", "a", 4096);
            client->send(get("/inventory/get_items?organization_id=" + organization, true));
            statuses.add(client->read_head_status());
            held.push_back(std::move(client));
        } catch (const std::exception&) {
            statuses.add(0);
        }
    }
    std::printf("readers: %d connections asked and stopped reading (%s)\n", connections,
                statuses.text().c_str());
    std::fflush(stdout);
    Probe probe;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(
            stderr,
            "usage: soak_load ids|flat|slow|bare|flood|fill|readers PORT CA CERTS ARGS...\n");
        return 2;
    }
    const std::string mode = argv[1];
    port = std::atoi(argv[2]);
    ca_file = argv[3];
    certs = argv[4];
    auto number = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
    if (mode == "ids") distinct_ids(number(5), number(6), number(7));
    if (mode == "flat") flat_objects(number(5), number(6), number(7));
    if (mode == "slow") slow_connections(number(5), number(6), number(7), number(8));
    if (mode == "bare") bare_headers(number(5), number(6));
    if (mode == "flood") silent_flood(number(5), number(6), number(7));
    if (mode == "fill") fill(argc > 5 ? argv[5] : "o", number(6));
    if (mode == "readers") silent_readers(argc > 5 ? argv[5] : "o", number(6), number(7));
    std::fflush(stdout);
    return 0;
}
