#include "https_exchange.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <optional>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

WireAnswer exchange(int port, const std::string& ca_file, const std::string& request) {
    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.load_verify_file(ca_file);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    stream.set_verify_mode(asio::ssl::verify_peer);
    beast::get_lowest_layer(stream).connect(
        asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    stream.handshake(asio::ssl::stream_base::client);
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(request), ec);  // an early answer may cut this short

    beast::flat_buffer buffer;
    std::optional<http::response_parser<http::string_body>> parser;
    do {  // interim answers (100 Continue) come before the real one
        parser.emplace();
        parser->body_limit(64 * 1024 * 1024);
        http::read(stream, buffer, *parser);
    } while (parser->get().result_int() / 100 == 1);
    WireAnswer answer;
    answer.status = static_cast<int>(parser->get().result_int());
    for (const auto& field : parser->get()) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = parser->get().body();
    stream.shutdown(ec);
    return answer;
}

std::string request_bytes(const std::string& method, const std::string& target,
                          const std::string& body, const std::string& extra_headers) {
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.empty() || method == "POST")
        bytes +=
            "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n";
    bytes += extra_headers + "Connection: close\r\n\r\n" + body;
    return bytes;
}
