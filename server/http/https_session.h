#pragma once

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/client_trust.h"
#include "http/body_budget.h"
#include "http/connection_caps.h"
#include "http/json_response.h"
#include "http/request_handler.h"
#include "http/request_log.h"
#include "http/request_reader.h"
#include "http/session_limits.h"
#include "http/tls_connection.h"

// What every connection of a server shares.
struct ConnectionServices {
    const RequestHandler& handler;
    RequestLog& log;
    const SessionLimits& limits;
    BodyBudget& budget;
    ClientTrust* trust;  // null when the server checks no client certificates
    SSL_CTX* tls;
};

class HttpsSession;

// What a connection has of the worker thread that serves it. Only that thread touches it, but
// for resume.
struct WorkerLink {
    // Connections handed over and not yet gone.
    std::atomic<std::size_t> load{0};
    // Hands a step to the worker's thread, from any thread.
    Resume resume;
    // Connections whose request is with the service: no wait of their own holds them meanwhile.
    std::unordered_map<const HttpsSession*, std::shared_ptr<HttpsSession>> waiting;
};

// One TLS connection on one worker thread: handshake, then requests one after the other until
// the client stops, its deadline passes, or a request is refused. It only ever waits for its
// socket to become readable or writable; the worker's clock closes it once its deadline is past.
class HttpsSession : public std::enable_shared_from_this<HttpsSession> {
  public:
    using Clock = std::chrono::steady_clock;

    // Throws std::runtime_error when TLS cannot be set up on the socket. The worker's load
    // counts this connection until it goes.
    HttpsSession(boost::asio::ip::tcp::socket socket, std::string peer,
                 const ConnectionServices& services, ConnectionCaps::Ticket ticket,
                 WorkerLink& worker);
    ~HttpsSession();
    HttpsSession(const HttpsSession&) = delete;
    HttpsSession& operator=(const HttpsSession&) = delete;

    void start();
    // Closes the connection when its deadline has passed. False once it is closed.
    bool check_deadline(Clock::time_point now);

  private:
    enum class Phase { Handshake, Reading, Handling, Writing, Closing, Closed };
    // What follows once the bytes being written are out.
    enum class Next { ReadBody, NextRequest, Close };

    void resume();
    void wait(TlsConnection::Step step);
    void handshake();
    void begin_request();
    void read_request();
    bool on_header();
    void handle_request();
    void route(ServiceRequest request);
    void answered(JsonResponse response);
    void answer(const JsonResponse& response, bool keep_alive, Next next);
    void refuse(int status, const std::string& error);
    void write(std::string head, Next next);
    void write_out();
    void written();
    void close_gracefully();
    void linger();
    void close();
    void log_answer();

    boost::asio::ip::tcp::socket socket_;
    std::string peer_;
    const ConnectionServices& services_;
    const SessionLimits& limits_;
    ConnectionCaps::Ticket ticket_;
    WorkerLink& worker_;
    std::optional<TlsConnection> tls_;

    Phase phase_ = Phase::Handshake;
    Clock::time_point deadline_;
    std::shared_ptr<const ClientIdentity> identity_;

    boost::beast::flat_buffer input_;
    std::optional<RequestReader> reader_;
    std::optional<BodyBudget::Reservation> reservation_;
    std::string method_ = "-";
    std::string path_ = "-";
    Clock::time_point started_;

    // What is being written: the head (with the start of the body) and then the rest of the
    // body, which may be shared with other connections.
    std::string head_;
    std::size_t head_written_ = 0;
    std::shared_ptr<const std::string> body_;
    std::size_t body_written_ = 0;
    int status_ = 0;  // of the answer being written; 0 for the interim one
    Next next_ = Next::Close;

    bool close_notify_sent_ = false;
    bool close_notify_flushed_ = false;
    std::size_t drained_ = 0;
};
