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
#include "http/address_ranges.h"
#include "http/body_budget.h"
#include "http/connection_caps.h"
#include "http/json_response.h"
#include "http/proxy_header.h"
#include "http/request_handler.h"
#include "http/request_reader.h"
#include "http/session_limits.h"
#include "http/tls_connection.h"
#include "log/line_budget.h"
#include "log/request_log.h"

// What every connection of a server shares.
struct ConnectionServices {
    const RequestHandler& handler;
    RequestLog& log;
    const SessionLimits& limits;
    BodyBudget& budget;
    ClientTrust* trust;  // null when the server checks no client certificates
    SSL_CTX* tls;
    // The balancers whose connections start with a PROXY header; empty: none.
    const AddressRanges& proxy_from;
    // Connections refused or closed before their handshake are logged a few a second at most.
    LineBudget& refusal_lines;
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

// Logs a refused connection within the budget of such lines ("refused a connection from
// CLIENT: WHY"), and counts it by the cap or rule named in parentheses at the end of why
// ("... (--max-connections)").
void note_refused_connection(const ConnectionServices& services, const std::string& client,
                             const std::string& why);
// Logs a line of the same budget as it is.
void note_connection_line(const ConnectionServices& services, const std::string& line);

// One TLS connection on one worker thread: handshake, then requests one after the other until
// the client stops, its deadline passes, or a request is refused. It only ever waits for its
// socket to become readable or writable; the worker's clock closes it once its deadline is past.
// No TLS state is made before the client's first bytes arrive.
class HttpsSession : public std::enable_shared_from_this<HttpsSession> {
  public:
    using Clock = std::chrono::steady_clock;

    // peer: address and port, for the log; client_address: what the caps and the body budget
    // count the connection under. The worker's load counts this connection until it goes.
    // from_balancer: the connection must start with a PROXY header, whose client then stands
    // in for both, and the ticket is counted against that client's address.
    HttpsSession(boost::asio::ip::tcp::socket socket, std::string peer, std::string client_address,
                 const ConnectionServices& services, ConnectionCaps::Ticket ticket,
                 WorkerLink& worker, bool from_balancer = false);
    ~HttpsSession();
    HttpsSession(const HttpsSession&) = delete;
    HttpsSession& operator=(const HttpsSession&) = delete;

    void start();
    // Closes the connection when its deadline has passed. False once it is closed.
    bool check_deadline(Clock::time_point now);

  private:
    enum class Phase {
        Silent,
        ProxyHeader,
        Handshake,
        Reading,
        Handling,
        Writing,
        Closing,
        Closed
    };
    // What follows once the bytes being written are out.
    enum class Next { ReadBody, NextRequest, Close };

    void resume();
    void wait(TlsConnection::Step step);
    void await_first_bytes();
    void first_bytes();
    void read_proxy_header();
    bool header_from_elsewhere();
    void take_client(const ProxyHeaderReader::Source& source);
    void begin_handshake();
    void handshake();
    void make_room();
    void begin_request();
    void read_request();
    bool reserve_body(std::size_t at_hand);
    bool on_header();
    bool certificate_still_good();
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
    std::string budget_client() const;

    boost::asio::ip::tcp::socket socket_;
    // Who the client is, as logged, capped and budgeted: the socket's peer, or the client a
    // balancer's PROXY header names.
    std::string peer_;
    std::string client_address_;
    std::optional<ProxyHeaderReader> proxy_header_;
    const ConnectionServices& services_;
    const SessionLimits& limits_;
    ConnectionCaps::Ticket ticket_;
    WorkerLink& worker_;
    std::optional<TlsConnection> tls_;

    Phase phase_ = Phase::Silent;
    Clock::time_point opened_;
    Clock::time_point deadline_;
    std::shared_ptr<const ClientIdentity> identity_;

    boost::beast::flat_buffer input_;
    std::optional<RequestReader> reader_;
    BodyBudget::Reservation reservation_;
    std::uint64_t body_reserved_ = 0;  // body bytes the reservation covers
    // The body's deadline before any of it arrived; each byte moves it on.
    Clock::time_point body_deadline_;
    std::string method_ = "-";
    std::string path_ = "-";
    Clock::time_point started_;

    // What is being written: the head (with the start of the body) and then the rest of the
    // body, which may be shared with other connections.
    std::string head_;
    std::size_t head_written_ = 0;
    std::shared_ptr<const std::string> body_;
    std::size_t body_written_ = 0;
    int status_ = 0;     // of the answer being written; 0 for the interim one
    std::string cause_;  // of a 503 being written
    Next next_ = Next::Close;

    bool close_notify_sent_ = false;
    bool close_notify_flushed_ = false;
    std::size_t drained_ = 0;
};
