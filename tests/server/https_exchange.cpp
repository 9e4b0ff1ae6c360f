#include "server/https_exchange.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>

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

struct HttpsConnection::Parts {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_client};
    std::optional<beast::ssl_stream<beast::tcp_stream>> stream;
    beast::flat_buffer buffer;
};

HttpsConnection::HttpsConnection(int port, const ClientTls& tls)
    : parts_(std::make_unique<Parts>()) {
    parts_->tls.load_verify_file(tls.ca_file);
    if (!tls.cert_file.empty()) {
        parts_->tls.use_certificate_chain_file(tls.cert_file);
        parts_->tls.use_private_key_file(tls.key_file, asio::ssl::context::pem);
    }
    auto& stream = parts_->stream.emplace(parts_->io, parts_->tls);
    stream.set_verify_mode(asio::ssl::verify_peer);
    if (!tls.host.empty()) {
        stream.set_verify_callback(asio::ssl::host_name_verification(tls.host));
        SSL_set_tlsext_host_name(stream.native_handle(), tls.host.c_str());
    }
    auto& socket = beast::get_lowest_layer(stream).socket();
    socket.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // Blocking reads give up instead of hanging a test on a server that never answers.
    const timeval wait{10, 0};
    setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    stream.handshake(asio::ssl::stream_base::client);
}

HttpsConnection::~HttpsConnection() {
    boost::system::error_code ignored;
    beast::get_lowest_layer(*parts_->stream).socket().close(ignored);
}

WireAnswer HttpsConnection::send(const std::string& request) {
    auto& stream = *parts_->stream;
    boost::system::error_code ec;
    asio::write(stream, asio::buffer(request), ec);  // an early answer may cut this short
    std::optional<AnswerParser> parser;
    do {  // interim answers (100 Continue) come before the real one
        prepare_answer_parser(parser.emplace());
        http::read(stream, parts_->buffer, *parser);
    } while (parser->get().result_int() / 100 == 1);
    return wire_answer_of(*parser);
}

bool HttpsConnection::closed_by_server() {
    char byte = 0;
    boost::system::error_code ec;
    parts_->stream->read_some(asio::buffer(&byte, 1), ec);
    return ec && ec != asio::error::would_block && ec != asio::error::try_again;
}

WireAnswer exchange(int port, const ClientTls& tls, const std::string& request) {
    HttpsConnection connection(port, tls);
    return connection.send(request);
}

WireAnswer exchange(int port, const std::string& ca_file, const std::string& request) {
    return exchange(port, ClientTls{ca_file, {}, {}, {}}, request);
}

std::string handshake_refusal(int port, const ClientTls& tls) {
    try {
        HttpsConnection connection(port, tls);
        // An accepted connection waits for a request: a request that cannot be answered shows
        // which it is without waiting for a time-out.
        connection.send(request_bytes("GET", "/"));
        return "";
    } catch (const boost::system::system_error& e) {
        const char* reason =
            e.code().category() == asio::error::get_ssl_category()
                ? ERR_reason_error_string(static_cast<unsigned long>(e.code().value()))
                : nullptr;
        return reason != nullptr ? reason : e.code().message();
    }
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

std::string kept_alive(const std::string& request) {
    std::string bytes = request;
    const std::string close = "Connection: close\r\n";
    const auto at = bytes.find(close);
    if (at != std::string::npos) bytes.erase(at, close.size());
    return bytes;
}

void prepare_answer_parser(AnswerParser& parser) { parser.body_limit(64 * 1024 * 1024); }

WireAnswer wire_answer_of(const AnswerParser& parser) {
    WireAnswer answer;
    answer.status = static_cast<int>(parser.get().result_int());
    for (const auto& field : parser.get()) {
        std::string name(field.name_string());
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        answer.headers[name] = std::string(field.value());
    }
    answer.body = parser.get().body();
    return answer;
}
