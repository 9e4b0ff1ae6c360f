#include "http/https_session.h"

#include <algorithm>
#include <boost/asio/post.hpp>

#include "http/response_head.h"

namespace asio = boost::asio;

namespace {

// One TLS record: what a read asks for, and how much of a body goes out with the head.
constexpr std::size_t record_size = 16 * 1024;

}  // namespace

HttpsSession::HttpsSession(asio::ip::tcp::socket socket, std::string peer,
                           const ConnectionServices& services, ConnectionCaps::Ticket ticket,
                           WorkerLink& worker)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      services_(services),
      limits_(services.limits),
      ticket_(std::move(ticket)),
      worker_(worker) {
    tls_.emplace(services.tls, socket_.native_handle());
}

HttpsSession::~HttpsSession() {
    close();
    --worker_.load;
}

void HttpsSession::start() {
    phase_ = Phase::Handshake;
    deadline_ = Clock::now() + limits_.handshake_timeout;
    handshake();
}

bool HttpsSession::check_deadline(Clock::time_point now) {
    if (phase_ == Phase::Closed || now < deadline_) return phase_ != Phase::Closed;
    if (phase_ == Phase::Handshake && services_.trust != nullptr)
        services_.trust->note_refused_handshake(tls_->get(), peer_, 0);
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

void HttpsSession::handshake() {
    const TlsConnection::Step step = tls_->handshake();
    if (step == TlsConnection::Step::Done) {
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
    // An idle connection keeps no read buffer.
    if (input_.size() == 0) input_.shrink_to_fit();
    phase_ = Phase::Reading;
    deadline_ = Clock::now() + limits_.read_timeout;
    read_request();
}

void HttpsSession::read_request() {
    for (;;) {
        const auto input = input_.data();
        std::size_t used = 0;
        const RequestReader::Progress progress =
            reader_->read(static_cast<const char*>(input.data()), input.size(), used);
        input_.consume(used);
        switch (progress) {
            case RequestReader::Progress::Header:
                if (!on_header()) return;
                continue;
            case RequestReader::Progress::Done:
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

bool HttpsSession::on_header() {
    const Clock::time_point now = Clock::now();
    started_ = now;
    method_ = reader_->method();
    path_ = target_path(reader_->target());
    // A certificate revoked since the connection was made ends it here, before any body.
    if (services_.trust != nullptr &&
        (!identity_ || !services_.trust->still_trusted(tls_->get()))) {
        refuse(403, "the client certificate is no longer accepted");
        return false;
    }
    const std::uint64_t length = reader_->content_length();
    if (length > 0) {
        reservation_ = services_.budget.reserve(body_reservation(length));
        if (!reservation_) {
            refuse(503, "the server is busy with other request bodies; try again later");
            return false;
        }
    }
    // A large body may take longer than the request's time, as long as it keeps coming.
    deadline_ = std::max(deadline_, now + limits_.transfer_time(length));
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
    services_.log.record(method_, path_, status_, Clock::now() - started_,
                         identity_ ? identity_->common_name : std::string());
    status_ = 0;
}

void HttpsSession::written() {
    log_answer();
    head_ = std::string();
    body_.reset();
    const Next next = next_;
    if (next != Next::ReadBody) reservation_.reset();
    switch (next) {
        case Next::ReadBody:
            // The client waited for us; its body gets a full period.
            phase_ = Phase::Reading;
            deadline_ = Clock::now() + std::max(limits_.read_timeout,
                                                limits_.transfer_time(reader_->content_length()));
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
    reservation_.reset();
    body_.reset();
}
