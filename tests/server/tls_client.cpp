#include "server/tls_client.h"

#include <poll.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <optional>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr auto step_limit = std::chrono::seconds(5);

// The status and fields of a response, names in lower case.
template <class Response>
WireAnswer head_of(const Response& response) {
    WireAnswer answer;
    answer.status = static_cast<int>(response.result_int());
    for (const auto& field : response) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    return answer;
}

}  // namespace

TlsClient::TlsClient(int port, const std::string& ca_file, Options options) {
    tls_.load_verify_file(ca_file);
    stream_.set_verify_mode(asio::ssl::verify_peer);
    tcp::socket& socket = beast::get_lowest_layer(stream_).socket();
    socket.open(tcp::v4());
    if (options.receive_buffer > 0)
        socket.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
    socket.bind(tcp::endpoint(asio::ip::make_address(options.source_address), 0));
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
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
    std::optional<http::response_parser<http::string_body>> parser;
    do {
        parser.emplace();
        parser->body_limit(64 * 1024 * 1024);
        boost::system::error_code result;
        http::async_read(stream_, buffer_, *parser,
                         [&](boost::system::error_code ec, std::size_t) { result = ec; });
        if (const auto ec = run(result)) throw std::runtime_error("no answer: " + ec.message());
    } while (!interim_too && parser->get().result_int() / 100 == 1);
    WireAnswer answer = head_of(parser->get());
    answer.body = parser->get().body();
    return answer;
}

WireAnswer TlsClient::read_head() {
    http::response_parser<http::empty_body> parser;
    boost::system::error_code result;
    http::async_read_header(stream_, buffer_, parser,
                            [&](boost::system::error_code ec, std::size_t) { result = ec; });
    if (const auto ec = run(result)) throw std::runtime_error("no answer: " + ec.message());
    return head_of(parser.get());
}

bool TlsClient::wait_until_closed_by_server() {
    pollfd watched{beast::get_lowest_layer(stream_).socket().native_handle(), POLLRDHUP, 0};
    const int ready =
        poll(&watched, 1, static_cast<int>(std::chrono::milliseconds(step_limit).count()));
    return ready == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}
