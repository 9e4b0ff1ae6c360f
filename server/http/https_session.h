#pragma once

#include <array>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "access/client_trust.h"
#include "http/request_log.h"
#include "json_response.h"
#include "router.h"

// What one connection may take and how long it may keep us waiting.
struct SessionLimits {
    std::size_t header_limit = 8 * 1024;
    std::uint64_t body_limit = 1024 * 1024;
    std::chrono::milliseconds handshake_timeout{10'000};
    // For a whole request, header and body, counted from the end of the previous answer (or
    // the handshake); a kept-alive connection left idle is closed after it as well.
    std::chrono::milliseconds read_timeout{30'000};
    std::chrono::milliseconds write_timeout{30'000};
    // After a refusal the rest of the request is read and dropped for this long, so the
    // client sees the answer instead of a reset connection.
    std::chrono::milliseconds drain_timeout{2'000};
    std::size_t drain_limit = 16 * 1024 * 1024;
};

// One TLS connection: handshake, then requests one after the other until the client stops,
// a time-out passes, or a request is refused.
class HttpsSession : public std::enable_shared_from_this<HttpsSession> {
  public:
    HttpsSession(boost::asio::ip::tcp::socket&& socket, boost::asio::ssl::context& tls,
                 const Router& router, RequestLog& log, const SessionLimits& limits,
                 ClientTrust* trust = nullptr);

    void start();

  private:
    using Stream = boost::beast::ssl_stream<boost::beast::tcp_stream>;
    using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

    void on_handshake(boost::beast::error_code ec);
    void read_request();
    void on_header(boost::beast::error_code ec);
    void read_body();
    void on_body(boost::beast::error_code ec);
    JsonResponse route(const ServiceRequest& request) const;
    void answer(const JsonResponse& response, bool keep_alive, bool drain_after);
    void on_write(bool keep_alive, bool drain_after, int status, boost::beast::error_code ec);
    void refuse(int status, const std::string& error);
    void drain();
    void shut_down();
    void close();
    // Refusal for a read error, or 0 when the connection should just be closed.
    static int refusal_status(boost::beast::error_code ec);

    Stream stream_;
    const Router& router_;
    RequestLog& log_;
    const SessionLimits& limits_;
    boost::beast::flat_buffer buffer_;
    std::optional<Parser> parser_;
    std::shared_ptr<const std::string> response_text_;
    boost::beast::http::response<boost::beast::http::span_body<const char>> response_;
    boost::beast::http::response<boost::beast::http::empty_body> continue_;
    std::string method_ = "-";
    std::string path_ = "-";
    std::chrono::steady_clock::time_point started_;
    std::array<char, 16 * 1024> scratch_{};
    std::size_t drained_ = 0;
    // Client certificates: null when the server asks for none.
    ClientTrust* trust_;
    std::string peer_;
    std::shared_ptr<const ClientIdentity> identity_;
};
