#include "http/https_session.h"

#include <boost/asio/error.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

bool is_http_error(beast::error_code ec) {
    return &ec.category() == &http::make_error_code(http::error::bad_method).category();
}

const char* refusal_text(int status) {
    switch (status) {
        case 411:
            return "chunked request bodies are not accepted; send Content-Length";
        case 413:
            return "the request body is larger than 1 MiB";
        case 415:
            return "compressed request bodies are not accepted";
        case 431:
            return "the request header is larger than 8 KiB";
        default:
            return "malformed request";
    }
}

}  // namespace

HttpsSession::HttpsSession(asio::ip::tcp::socket&& socket, asio::ssl::context& tls,
                           const Router& router, RequestLog& log, const SessionLimits& limits,
                           ClientTrust* trust)
    : stream_(std::move(socket), tls), router_(router), log_(log), limits_(limits), trust_(trust) {
    beast::error_code ec;
    const auto remote = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
    if (!ec) peer_ = remote.address().to_string() + ":" + std::to_string(remote.port());
}

void HttpsSession::start() {
    beast::get_lowest_layer(stream_).expires_after(limits_.handshake_timeout);
    stream_.async_handshake(
        asio::ssl::stream_base::server,
        [self = shared_from_this()](beast::error_code ec) { self->on_handshake(ec); });
}

void HttpsSession::on_handshake(beast::error_code ec) {
    // Client certificates: a refused handshake is logged; a good one names the client.
    if (trust_ != nullptr) {
        if (ec) {
            const bool tls = ec.category() == asio::error::get_ssl_category();
            trust_->note_refused_handshake(stream_.native_handle(), peer_,
                                           tls ? static_cast<unsigned long>(ec.value()) : 0);
        } else {
            identity_ = trust_->identity_of(stream_.native_handle());
        }
    }
    if (ec) return close();
    read_request();
}

void HttpsSession::read_request() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(limits_.header_limit));
    parser_->body_limit(limits_.body_limit);
    method_ = "-";
    path_ = "-";
    beast::get_lowest_layer(stream_).expires_after(limits_.read_timeout);
    http::async_read_header(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
}

int HttpsSession::refusal_status(beast::error_code ec) {
    if (ec == http::error::header_limit) return 431;
    if (ec == http::error::body_limit) return 413;
    if (ec == http::error::end_of_stream || ec == http::error::partial_message ||
        !is_http_error(ec))
        return 0;
    return 400;
}

void HttpsSession::on_header(beast::error_code ec) {
    started_ = std::chrono::steady_clock::now();
    if (ec) {
        const int status = refusal_status(ec);
        if (status == 0) return close();
        if (parser_->got_some() && status != 400) {
            method_ = std::string(parser_->get().method_string());
            path_ = target_path(std::string(parser_->get().target()));
        }
        return refuse(status, refusal_text(status));
    }
    const auto& header = parser_->get();
    method_ = std::string(header.method_string());
    path_ = target_path(std::string(header.target()));
    // Client certificates: one revoked since the connection was made ends it here (at once
    // when no body is on its way).
    if (trust_ != nullptr && (!identity_ || !trust_->still_trusted(stream_.native_handle()))) {
        const char* why = "the client certificate is no longer accepted";
        if (parser_->is_done()) return answer(error_response(403, why), false, false);
        return refuse(403, why);
    }
    if (parser_->chunked()) return refuse(411, refusal_text(411));
    const auto encoding = header[http::field::content_encoding];
    if (!encoding.empty() && !beast::iequals(encoding, "identity"))
        return refuse(415, refusal_text(415));
    if (beast::iequals(header[http::field::expect], "100-continue")) {
        continue_ = http::response<http::empty_body>(http::status::continue_, header.version());
        beast::get_lowest_layer(stream_).expires_after(limits_.write_timeout);
        return http::async_write(
            stream_, continue_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
                if (ec) return self->close();
                // The client waited for us; its body gets a full period.
                beast::get_lowest_layer(self->stream_).expires_after(self->limits_.read_timeout);
                self->read_body();
            });
    }
    read_body();
}

void HttpsSession::read_body() {
    if (parser_->is_done()) return on_body({});
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_body(ec); });
}

void HttpsSession::on_body(beast::error_code ec) {
    if (ec) {
        const int status = refusal_status(ec);
        if (status == 0) return close();
        return refuse(status, refusal_text(status));
    }
    auto request = parser_->release();
    const ServiceRequest service{method_, std::string(request.target()), std::move(request.body()),
                                 identity_};
    answer(route(service), request.keep_alive(), false);
}

JsonResponse HttpsSession::route(const ServiceRequest& request) const {
    // A fault in one request must not take the service down with it.
    try {
        return router_.handle(request);
    } catch (const std::exception& e) {
        log_.note(std::string("request failed: ") + e.what());
        return error_response(500, "internal error");
    }
}

void HttpsSession::answer(const JsonResponse& response, bool keep_alive, bool drain_after) {
    response_ = {};
    response_.result(static_cast<unsigned>(response.status));
    response_.version(11);
    response_.set(http::field::content_type, "application/json");
    response_.set(http::field::cache_control, "no-store");
    if (!response.allow.empty()) response_.set(http::field::allow, response.allow);
    response_text_ = response.text;
    response_.body() = {response_text_->data(), response_text_->size()};
    response_.keep_alive(keep_alive);
    response_.prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(limits_.write_timeout);
    http::async_write(stream_, response_,
                      [self = shared_from_this(), keep_alive, drain_after,
                       status = response.status](beast::error_code ec, std::size_t) {
                          self->on_write(keep_alive, drain_after, status, ec);
                      });
}

void HttpsSession::on_write(bool keep_alive, bool drain_after, int status, beast::error_code ec) {
    log_.record(method_, path_, status, std::chrono::steady_clock::now() - started_,
                identity_ ? identity_->common_name : std::string());
    if (ec) return close();
    if (drain_after) return drain();
    if (!keep_alive) return shut_down();
    read_request();
}

void HttpsSession::refuse(int status, const std::string& error) {
    answer(error_response(status, error), false, true);
}

void HttpsSession::drain() {
    if (drained_ >= limits_.drain_limit) return close();
    if (drained_ == 0) beast::get_lowest_layer(stream_).expires_after(limits_.drain_timeout);
    stream_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                if (ec) return self->close();
                                self->drained_ += n + 1;
                                self->drain();
                            });
}

void HttpsSession::shut_down() {
    beast::get_lowest_layer(stream_).expires_after(limits_.write_timeout);
    stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
}

void HttpsSession::close() {
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(asio::ip::tcp::socket::shutdown_both,
                                                       ignored);
    beast::get_lowest_layer(stream_).close();
}
