#pragma once

#include <boost/beast/http/parser.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "http/arriving_body.h"

// Reads one request from the bytes of a connection, as they arrive, and refuses what the server
// does not take: a header over the limit, a chunked or compressed body, a body longer than its
// endpoint allows, anything that is not HTTP/1.x.
class RequestReader {
  public:
    // The largest body a request for that method and target may carry.
    using BodyLimit =
        std::function<std::uint64_t(const std::string& method, const std::string& target)>;

    enum class Progress {
        NeedMore,  // every byte given was used (or kept back: give it again with more)
        Header,    // the header is complete and acceptable; the body (if any) follows
        Done,      // the whole request is read; what was not used belongs to the next one
        Refused,   // refusal() says why; nothing more is read
    };

    struct Refusal {
        int status = 0;
        std::string error;
    };

    RequestReader(std::size_t header_limit, BodyLimit body_limit);

    // Parses from the front of data; used tells how many bytes it took. Header is reported
    // once, before any of the body is taken.
    Progress read(const char* data, std::size_t size, std::size_t& used);

    // Whether any byte of this request has arrived.
    bool started() const { return parser_.got_some(); }
    // Known once the request line is read; "" before.
    std::string method() const;
    std::string target() const;
    // Known once the header is.
    std::uint64_t content_length() const;
    // Between the header and the end of the body: the body's bytes are due.
    bool reading_body() const { return header_reported_ && !parser_.is_done(); }
    // How much of the body has been taken so far.
    std::uint64_t body_received() const { return parser_.get().body().size(); }
    bool keep_alive() const { return parser_.keep_alive(); }
    bool expects_continue() const;
    // The Accept-Encoding fields, joined by ", "; nullopt when there is none.
    std::optional<std::string> accept_encoding() const;
    const Refusal& refusal() const { return refusal_; }

    // The body, once Done.
    std::string take_body();

  private:
    Progress refuse(int status, std::string error);
    Progress check_header();

    boost::beast::http::request_parser<ArrivingBody> parser_;
    std::size_t header_limit_;
    BodyLimit body_limit_;
    bool header_reported_ = false;
    Refusal refusal_;
};

// "1 MiB", "8 KiB", "100 bytes": a limit as the refusals name it.
std::string size_text(std::uint64_t bytes);
