#include "server/tls_client.h"

#include <arpa/inet.h>
#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto step_limit = std::chrono::seconds(5);

}  // namespace

TlsClient::TlsClient(int port, const std::string& ca_file, Options options) : port_(port) {
    tls_.load_verify_file(ca_file);
    // The stream's TLS object exists already: the certificate goes on it, not the context.
    if (!options.cert_file.empty() &&
        (SSL_use_certificate_chain_file(stream_.native_handle(), options.cert_file.c_str()) != 1 ||
         SSL_use_PrivateKey_file(stream_.native_handle(), options.key_file.c_str(),
                                 SSL_FILETYPE_PEM) != 1))
        throw std::runtime_error("cannot use the client certificate " + options.cert_file);
    stream_.set_verify_mode(asio::ssl::verify_peer);
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    socket.open(tcp::v4());
    if (options.receive_buffer > 0)
        socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
    socket.bind(tcp::endpoint(asio::ip::make_address(options.source_address), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    if (!options.first_bytes.empty()) asio::write(socket, asio::buffer(options.first_bytes));
}

boost::system::error_code TlsClient::run(boost::system::error_code& result) {
    io_.restart();
    io_.run_for(step_limit);
    if (!io_.stopped()) {
        // Still waiting: give up on it.
        beast::get_lowest_layer(stream_).cancel();
        io_.restart();
        io_.run();
        return asio::error::timed_out;
    }
    return result;
}

bool TlsClient::handshake() {
    boost::system::error_code result;
    stream_.async_handshake(asio::ssl::stream_base::client,
                            [&](boost::system::error_code ec) { result = ec; });
    return !run(result);
}

void TlsClient::send(const std::string& bytes) {
    boost::system::error_code result;
    asio::async_write(stream_, asio::buffer(bytes),
                      [&](boost::system::error_code ec, std::size_t) { result = ec; });
    if (const auto ec = run(result)) throw std::runtime_error("send failed: " + ec.message());
}

WireAnswer TlsClient::read_answer(bool interim_too) {
    std::optional<AnswerParser> parser;
    do {
        prepare_answer_parser(parser.emplace());
        boost::system::error_code result;
        http::async_read(stream_, buffer_, *parser,
                         [&](boost::system::error_code ec, std::size_t) { result = ec; });
        if (const auto ec = run(result)) throw std::runtime_error("no answer: " + ec.message());
    } while (!interim_too && parser->get().result_int() / 100 == 1);
    return wire_answer_of(*parser);
}

WireAnswer TlsClient::read_head() {
    AnswerParser parser;
    prepare_answer_parser(parser);
    boost::system::error_code result;
    http::async_read_header(stream_, buffer_, parser,
                            [&](boost::system::error_code ec, std::size_t) { result = ec; });
    if (const auto ec = run(result)) throw std::runtime_error("no answer: " + ec.message());
    return wire_answer_of(parser);
}

bool TlsClient::wait_until_closed_by_server() {
    pollfd watched{beast::get_lowest_layer(stream_).socket().native_handle(), POLLRDHUP, 0};
    const int ready =
        poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(step_limit).count()));
    return ready == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

namespace {

// The send and receive queues of the TCP socket from local to remote, as the kernel lists it
// (addresses as it prints them: the raw network-order value); false when it lists none.
bool tcp_queues(const tcp::endpoint& local, const tcp::endpoint& remote, unsigned& sending,
                unsigned& received) {
    const auto raw = [](const tcp::endpoint& endpoint) {
        in_addr address{};
        inet_pton(AF_INET, endpoint.address().to_string().c_str(), &address);
        return static_cast<unsigned>(address.s_addr);
    };
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        unsigned local_address = 0, local_port = 0, remote_address = 0, remote_port = 0;
        unsigned state = 0, tx = 0, rx = 0;
        if (std::sscanf(line.c_str(), " %*d: %8X:%4X %8X:%4X %2X %8X:%8X", &local_address,
                        &local_port, &remote_address, &remote_port, &state, &tx, &rx) != 7)
            continue;
        if (local_address == raw(local) && local_port == local.port() &&
            remote_address == raw(remote) && remote_port == remote.port()) {
            sending = tx;
            received = rx;
            return true;
        }
    }
    return false;
}

}  // namespace

bool TlsClient::wait_until_read_by_server() {
    const tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    const tcp::endpoint ours = socket.local_endpoint();
    const tcp::endpoint server(asio::ip::make_address("127.0.0.1"),
                               static_cast<unsigned short>(port_));
    const auto deadline = std::chrono::steady_clock::now() + step_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        unsigned unacknowledged = 1, unused = 0, unread = 1;
        if (tcp_queues(ours, server, unacknowledged, unused) &&
            tcp_queues(server, ours, unused, unread) && unacknowledged == 0 && unread == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
