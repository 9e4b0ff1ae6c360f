#include "http/https_session.h"

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cerrno>

#include "http/response_head.h"
#include "metrics/server_figures.h"

namespace asio = boost::asio;

namespace {

// One TLS record: what a read asks for, and how much of a body goes out with the head.
constexpr std::size_t record_size = 16 * 1024;

// The cap or rule a refusal names at its end, "(--max-connections)", as a metric label.
std::string refusal_reason(const std::string& why) {
    const std::size_t open = why.rfind("(--");
    if (open == std::string::npos || why.back() != ')') return "other";
    return why.substr(open + 3, why.size() - open - 4);
}

}  // namespace

void note_connection_line(const ConnectionServices& services, const std::string& line) {
    std::size_t held_back = 0;
    if (!services.refusal_lines.take(std::chrono::steady_clock::now(), held_back)) return;
    if (held_back == 0) return services.log.note(line);
    services.log.note(line + "; " + std::to_string(held_back) +
                      " more refused connections not logged");
}

void note_refused_connection(const ConnectionServices& services, const std::string& client,
                             const std::string& why) {
    server_figures::count_refused_connection(refusal_reason(why));
    note_connection_line(services, "refused a connection from " + log_safe(client) + ": " + why);
}

HttpsSession::HttpsSession(asio::ip::tcp::socket socket, std::string peer,
                           std::string client_address, const ConnectionServices& services,
                           ConnectionCaps::Ticket ticket, WorkerLink& worker, bool from_balancer)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      client_address_(std::move(client_address)),
      services_(services),
      limits_(services.limits),
      ticket_(std::move(ticket)),
      worker_(worker) {
    if (from_balancer) proxy_header_.emplace();
}

HttpsSession::~HttpsSession() {
    close();
    --worker_.load;
}

void HttpsSession::start() {
    phase_ = Phase::Silent;
    opened_ = Clock::now();
    deadline_ = opened_ + std::min(limits_.silent_timeout, limits_.handshake_timeout);
    // A newer connection may need this one's place while its handshake is not done: it is
    // closed on its own thread.
    const bool kept = ticket_.close_with([weak = std::weak_ptr<HttpsSession>(shared_from_this()),
                                          executor = socket_.get_executor()] {
        asio::post(executor, [weak] {
            if (const auto self = weak.lock()) self->make_room();
        });
    });
    if (!kept) return close();
    await_first_bytes();
}

void HttpsSession::make_room() {
    if (phase_ == Phase::Silent || phase_ == Phase::ProxyHeader || phase_ == Phase::Handshake)
        close();
}

bool HttpsSession::check_deadline(Clock::time_point now) {
    if (phase_ == Phase::Closed || now < deadline_) return phase_ != Phase::Closed;
    if (proxy_header_)
        note_refused_connection(services_, peer_,
                                "no whole PROXY header within the handshake's time "
                                "(--proxy-protocol-from)");
    else if ((phase_ == Phase::Silent || phase_ == Phase::Handshake) && services_.trust != nullptr)
        services_.trust->note_refused_handshake(tls_ ? tls_->get() : nullptr, peer_, 0);
    if (phase_ == Phase::Writing) {
        // A client that stopped reading: reset the connection, so the system does not keep
        // trying to deliver what is still queued for it.
        boost::system::error_code ignored;
        socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    }
    close();
    return false;
}

void HttpsSession::resume() {
    switch (phase_) {
        case Phase::Silent:
            return first_bytes();
        case Phase::ProxyHeader:
            return read_proxy_header();
        case Phase::Handshake:
            return handshake();
        case Phase::Reading:
            return read_request();
        case Phase::Handling:
            return;
        case Phase::Writing:
            return write_out();
        case Phase::Closing:
            return linger();
        case Phase::Closed:
            return;
    }
}

void HttpsSession::wait(TlsConnection::Step step) {
    if (step == TlsConnection::Step::Closed) return close();
    const auto type = step == TlsConnection::Step::WantRead ? asio::socket_base::wait_read
                                                            : asio::socket_base::wait_write;
    socket_.async_wait(type, [self = shared_from_this()](const boost::system::error_code& ec) {
        if (!ec) self->resume();
    });
}

void HttpsSession::await_first_bytes() { wait(TlsConnection::Step::WantRead); }

void HttpsSession::first_bytes() {
    if (proxy_header_) {
        phase_ = Phase::ProxyHeader;
        return read_proxy_header();
    }
    if (header_from_elsewhere()) return close();
    begin_handshake();
}

bool HttpsSession::header_from_elsewhere() {
    // A PROXY header from an address that is not a balancer's would let anyone choose the
    // address they are logged and capped by.
    if (services_.proxy_from.empty()) return false;
    unsigned char first = 0;
    if (::recv(socket_.native_handle(), &first, 1, MSG_PEEK) != 1 ||
        !ProxyHeaderReader::looks_like_header(first))
        return false;
    note_refused_connection(services_, peer_,
                            "a PROXY header from an address that is not a balancer's "
                            "(--proxy-protocol-from)");
    return true;
}

void HttpsSession::read_proxy_header() {
    // Only the header's own bytes are taken off the socket: what follows is the TLS handshake,
    // which OpenSSL reads from the socket itself.
    char bytes[ProxyHeaderReader::max_size];
    for (;;) {
        const ssize_t got = ::recv(socket_.native_handle(), bytes, proxy_header_->wanted(), 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return wait(TlsConnection::Step::WantRead);
        if (got <= 0) {
            note_refused_connection(services_, peer_,
                                    "closed before its PROXY header (--proxy-protocol-from)");
            return close();
        }
        switch (proxy_header_->read(bytes, static_cast<std::size_t>(got))) {
            case ProxyHeaderReader::Progress::NeedMore:
                continue;
            case ProxyHeaderReader::Progress::Refused:
                note_refused_connection(services_, peer_,
                                        proxy_header_->refusal() + " (--proxy-protocol-from)");
                return close();
            case ProxyHeaderReader::Progress::Done:
                break;
        }
        // A LOCAL header (the balancer's own check) keeps the socket's address.
        if (proxy_header_->source()) take_client(*proxy_header_->source());
        if (phase_ == Phase::Closed) return;
        proxy_header_.reset();
        return begin_handshake();
    }
}

void HttpsSession::take_client(const ProxyHeaderReader::Source& source) {
    std::string refusal;
    if (!ticket_.take_address(source.address, refusal)) {
        // Chosen to make room meanwhile when there is no refusal: it goes all the same.
        if (!refusal.empty()) note_refused_connection(services_, source.address, refusal);
        return close();
    }
    peer_ = endpoint_text(source.address, source.port);
    client_address_ = source.address;
}

void HttpsSession::begin_handshake() {
    try {
        tls_.emplace(services_.tls, socket_.native_handle());
    } catch (const std::exception& e) {
        services_.log.note(std::string("connection dropped: ") + e.what());
        return close();
    }
    phase_ = Phase::Handshake;
    deadline_ = opened_ + limits_.handshake_timeout;
    handshake();
}

void HttpsSession::handshake() {
    const TlsConnection::Step step = tls_->handshake();
    if (step == TlsConnection::Step::Done) {
        // Chosen to make room just before: it goes all the same.
        if (!ticket_.handshake_done()) return close();
        if (services_.trust != nullptr) identity_ = services_.trust->identity_of(tls_->get());
        return begin_request();
    }
    if (step == TlsConnection::Step::Closed && services_.trust != nullptr)
        services_.trust->note_refused_handshake(tls_->get(), peer_, tls_->failure());
    wait(step);
}

void HttpsSession::begin_request() {
    reader_.emplace(limits_.header_limit,
                    [this](const std::string& method, const std::string& target) {
                        return services_.handler.body_limit(method, target);
                    });
    method_ = "-";
    path_ = "-";
    body_reserved_ = 0;
    // An idle connection keeps no read buffer.
    if (input_.size() == 0) input_.shrink_to_fit();
    phase_ = Phase::Reading;
    deadline_ = Clock::now() + limits_.read_timeout;
    body_deadline_ = deadline_;
    read_request();
}

void HttpsSession::read_request() {
    for (;;) {
        const auto input = input_.data();
        if (!reserve_body(input.size())) return;
        std::size_t used = 0;
        const RequestReader::Progress progress =
            reader_->read(static_cast<const char*>(input.data()), input.size(), used);
        input_.consume(used);
        if (reader_->reading_body())
            deadline_ = body_deadline_ + limits_.transfer_time(reader_->body_received());
        switch (progress) {
            case RequestReader::Progress::Header:
                if (!on_header()) return;
                continue;
            case RequestReader::Progress::Done:
                // The certificate may have expired or been revoked while the body came.
                if (!certificate_still_good()) return;
                return handle_request();
            case RequestReader::Progress::Refused:
                started_ = Clock::now();
                method_ = reader_->method().empty() ? "-" : reader_->method();
                path_ = reader_->target().empty() ? "-" : target_path(reader_->target());
                return refuse(reader_->refusal().status, reader_->refusal().error);
            case RequestReader::Progress::NeedMore:
                break;
        }
        const auto space = input_.prepare(record_size);
        std::size_t got = 0;
        const TlsConnection::Step step =
            tls_->read(static_cast<char*>(space.data()), space.size(), got);
        if (step != TlsConnection::Step::Done) return wait(step);
        input_.commit(got);
    }
}

bool HttpsSession::reserve_body(std::size_t at_hand) {
    if (!reader_->reading_body()) return true;
    const std::uint64_t due =
        std::min(reader_->content_length(), reader_->body_received() + at_hand);
    if (due <= body_reserved_) return true;
    switch (reservation_.grow(body_reservation(due - body_reserved_))) {
        case BodyBudget::Shortage::None:
            body_reserved_ = due;
            return true;
        case BodyBudget::Shortage::Budget:
            refuse(503, "the server is busy with other request bodies; try again later");
            return false;
        case BodyBudget::Shortage::ClientShare:
            refuse(503, "too many request bodies from this client at once; try again later");
            return false;
    }
    return false;
}

std::string HttpsSession::budget_client() const {
    if (identity_ && !identity_->certificate_id.empty())
        return "certificate " + identity_->certificate_id;
    return "address " + client_address_;
}

bool HttpsSession::certificate_still_good() {
    if (services_.trust == nullptr) return true;
    std::string why = "the client certificate is no longer accepted";
    if (identity_ && services_.trust->still_trusted(tls_->get(), why)) return true;
    refuse(403, why);
    return false;
}

bool HttpsSession::on_header() {
    started_ = Clock::now();
    method_ = reader_->method();
    path_ = target_path(reader_->target());
    // A certificate revoked or expired since the connection was made ends it here, before any
    // body.
    if (!certificate_still_good()) return false;
    // Nothing is set aside for what the header declares: the body's bytes are counted as they
    // come, and must keep coming.
    reservation_ = services_.budget.open(budget_client());
    if (reader_->expects_continue()) {
        write(continue_head, Next::ReadBody);
        return false;
    }
    return true;
}

void HttpsSession::handle_request() {
    phase_ = Phase::Handling;
    // The service answers within its store's own time limits; nothing is read meanwhile.
    deadline_ = Clock::time_point::max();
    worker_.waiting.emplace(this, shared_from_this());
    route({reader_->method(), reader_->target(), reader_->take_body(), identity_,
           reader_->accept_encoding(), worker_.resume, socket_.get_executor()});
}

void HttpsSession::route(ServiceRequest request) {
    // A fault in one request must not take the service down with it.
    try {
        services_.handler.handle(std::move(request),
                                 [weak = weak_from_this()](JsonResponse response) {
                                     if (auto self = weak.lock())
                                         self->answered(std::move(response));
                                 });
    } catch (const std::exception& e) {
        services_.log.note(std::string("request failed: ") + e.what());
        answered(error_response(500, "internal error"));
    }
}

void HttpsSession::answered(JsonResponse response) {
    if (phase_ != Phase::Handling) return;
    const auto self = shared_from_this();
    worker_.waiting.erase(this);
    const bool keep_alive = reader_->keep_alive();
    answer(response, keep_alive, keep_alive ? Next::NextRequest : Next::Close);
}

void HttpsSession::refuse(int status, const std::string& error) {
    answer(error_response(status, error), false, Next::Close);
}

void HttpsSession::answer(const JsonResponse& response, bool keep_alive, Next next) {
    std::string head = response_head(response, keep_alive);
    const std::string& body = response.body();
    // The head and the start of the body go out in one record.
    const std::size_t start =
        head.size() < record_size ? std::min(body.size(), record_size - head.size()) : 0;
    head.append(body, 0, start);
    body_ = response.text;
    body_written_ = start;
    status_ = response.status;
    cause_ = response.cause;
    write(std::move(head), next);
}

void HttpsSession::write(std::string head, Next next) {
    const std::uint64_t bytes = head.size() + (body_ ? body_->size() - body_written_ : 0);
    head_ = std::move(head);
    head_written_ = 0;
    next_ = next;
    phase_ = Phase::Writing;
    deadline_ = Clock::now() + limits_.write_time(bytes);
    tls_->expect_writes(bytes);
    write_out();
}

void HttpsSession::write_out() {
    for (;;) {
        const char* data = nullptr;
        std::size_t size = 0;
        std::size_t* progress = nullptr;
        if (head_written_ < head_.size()) {
            data = head_.data() + head_written_;
            size = head_.size() - head_written_;
            progress = &head_written_;
        } else if (body_ && body_written_ < body_->size()) {
            data = body_->data() + body_written_;
            size = body_->size() - body_written_;
            progress = &body_written_;
        } else {
            const TlsConnection::Step step = tls_->flush();
            if (step != TlsConnection::Step::Done) return wait(step);
            return written();
        }
        std::size_t n = 0;
        const TlsConnection::Step step = tls_->write(data, size, n);
        if (step != TlsConnection::Step::Done) return wait(step);
        *progress += n;
    }
}

void HttpsSession::log_answer() {
    if (status_ == 0) return;
    const Clock::duration elapsed = Clock::now() - started_;
    services_.log.record(peer_, method_, path_, status_, elapsed,
                         identity_ ? identity_->common_name : std::string(), cause_);
    server_figures::count_request(services_.handler.endpoint_name(path_), status_, elapsed);
    status_ = 0;
}

void HttpsSession::written() {
    log_answer();
    head_ = std::string();
    body_.reset();
    const Next next = next_;
    if (next != Next::ReadBody) reservation_.release();
    switch (next) {
        case Next::ReadBody:
            // The client waited for us; its body gets a full period from now.
            phase_ = Phase::Reading;
            body_deadline_ = Clock::now() + limits_.read_timeout;
            deadline_ = body_deadline_;
            return read_request();
        case Next::NextRequest:
            // Through the queue, so a client sending request after request does not keep the
            // others on this thread waiting.
            deadline_ = Clock::now() + limits_.read_timeout;
            return asio::post(socket_.get_executor(), [self = shared_from_this()] {
                if (self->phase_ != Phase::Closed) self->begin_request();
            });
        case Next::Close:
            return close_gracefully();
    }
}

void HttpsSession::close_gracefully() {
    phase_ = Phase::Closing;
    deadline_ = Clock::now() + limits_.drain_timeout;
    input_.clear();
    reader_.reset();
    linger();
}

void HttpsSession::linger() {
    if (!close_notify_sent_) {
        const TlsConnection::Step step = tls_->shutdown();
        if (step == TlsConnection::Step::WantWrite) return wait(step);
        if (step == TlsConnection::Step::Closed) return close();
        close_notify_sent_ = true;
    }
    if (!close_notify_flushed_) {
        const TlsConnection::Step step = tls_->flush();
        if (step != TlsConnection::Step::Done) return wait(step);
        close_notify_flushed_ = true;
        // Nothing more comes from us: the client sees the end at once.
        boost::system::error_code ignored;
        socket_.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    }
    // What the client still sends is dropped until it closes too, or sends too much.
    for (;;) {
        const auto space = input_.prepare(record_size);
        std::size_t got = 0;
        const TlsConnection::Step step =
            tls_->read(static_cast<char*>(space.data()), space.size(), got);
        if (step != TlsConnection::Step::Done) return wait(step);
        drained_ += got;
        if (drained_ > limits_.drain_limit) return close();
    }
}

void HttpsSession::close() {
    if (phase_ == Phase::Closed) return;
    phase_ = Phase::Closed;
    // An answer cut short is logged too.
    log_answer();
    tls_.reset();
    boost::system::error_code ignored;
    socket_.close(ignored);
    reader_.reset();
    reservation_.release();
    body_.reset();
}
