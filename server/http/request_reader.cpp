#include "http/request_reader.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

namespace beast = boost::beast;
namespace http = beast::http;

RequestReader::RequestReader(std::size_t header_limit, BodyLimit body_limit)
    : header_limit_(header_limit), body_limit_(std::move(body_limit)) {
    parser_.header_limit(static_cast<std::uint32_t>(header_limit));
    // Each endpoint's limit is checked against Content-Length once the target is known.
    parser_.body_limit(boost::none);
    parser_.eager(false);
}

RequestReader::Progress RequestReader::read(const char* data, std::size_t size, std::size_t& used) {
    used = 0;
    for (;;) {
        if (!header_reported_ && parser_.is_header_done()) {
            header_reported_ = true;
            return check_header();
        }
        if (parser_.is_done()) return Progress::Done;
        if (used == size) return Progress::NeedMore;
        beast::error_code ec;
        used += parser_.put(boost::asio::const_buffer(data + used, size - used), ec);
        if (ec == http::error::need_more) return Progress::NeedMore;
        if (ec == http::error::header_limit)
            return refuse(431, "the request header is larger than " + size_text(header_limit_));
        if (ec) return refuse(400, "malformed request");
    }
}

RequestReader::Progress RequestReader::check_header() {
    const auto& header = parser_.get();
    if (parser_.chunked())
        return refuse(411, "chunked request bodies are not accepted; send Content-Length");
    const auto encoding = header[http::field::content_encoding];
    if (!encoding.empty() && !beast::iequals(encoding, "identity"))
        return refuse(415, "compressed request bodies are not accepted");
    const std::uint64_t limit = body_limit_(method(), target());
    if (content_length() > limit)
        return refuse(413, "the request body is larger than " + size_text(limit));
    return Progress::Header;
}

RequestReader::Progress RequestReader::refuse(int status, std::string error) {
    refusal_ = {status, std::move(error)};
    return Progress::Refused;
}

std::string RequestReader::method() const { return std::string(parser_.get().method_string()); }

std::string RequestReader::target() const { return std::string(parser_.get().target()); }

std::uint64_t RequestReader::content_length() const { return parser_.content_length().value_or(0); }

bool RequestReader::expects_continue() const {
    return beast::iequals(parser_.get()[http::field::expect], "100-continue");
}

std::optional<std::string> RequestReader::accept_encoding() const {
    std::optional<std::string> joined;
    const auto fields = parser_.get().equal_range(http::field::accept_encoding);
    for (auto field = fields.first; field != fields.second; ++field) {
        if (joined)
            *joined += ", ";
        else
            joined.emplace();
        *joined += std::string(field->value());
    }
    return joined;
}

std::string RequestReader::take_body() { return std::move(parser_.get().body()); }

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kib = 1024;
    constexpr std::uint64_t mib = 1024 * kib;
    if (bytes != 0 && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
    if (bytes != 0 && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
    return std::to_string(bytes) + " bytes";
}
