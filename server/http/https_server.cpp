#include "http/https_server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <csignal>

#include "http/listening_socket.h"
#include "metrics/server_figures.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// How often a worker looks for connections past their deadline: a small part of the shortest
// time-out, so none is overrun by much.
std::chrono::milliseconds clock_period(const SessionLimits& limits) {
    const auto shortest =
        std::min({limits.silent_timeout, limits.handshake_timeout, limits.read_timeout,
                  limits.write_timeout, limits.drain_timeout});
    return std::clamp(shortest / 8, std::chrono::milliseconds(5), std::chrono::milliseconds(250));
}

}  // namespace

HttpsServer::HttpsServer(const RequestHandler& handler, RequestLog& log, SessionLimits limits,
                         ServerBounds bounds, ClientTrust* trust)
    : handler_(handler),
      log_(log),
      limits_(limits),
      trust_(trust),
      budget_(bounds.body_budget, bounds.body_share()),
      caps_({bounds.max_connections, bounds.max_connections_per_address,
             bounds.max_connections_per_prefix, bounds.handshake_cap()}),
      services_{handler_, log_, limits_, budget_, trust_, tls_.get(), proxy_from_, refusal_lines_},
      acceptor_(io_),
      retry_(io_) {
    register_figures();
}

void HttpsServer::register_figures() {
    MetricsRegistry& metrics = server_metrics();
    figures_.push_back(metrics.gauge("inventory_connections_open", "Client connections open.",
                                     [this] { return std::optional<double>(caps_.open()); }));
    figures_.push_back(metrics.gauge(
        "inventory_connections_in_handshake", "Client connections still in their TLS handshake.",
        [this] { return std::optional<double>(caps_.in_handshake()); }));
    figures_.push_back(
        metrics.gauge("inventory_body_budget_used_bytes",
                      "What the request bodies being read and handled hold of the body budget.",
                      [this] { return std::optional<double>(budget_.in_use()); }));
    figures_.push_back(metrics.gauge("inventory_body_budget_bytes",
                                     "The body budget (--body-budget).",
                                     [this] { return std::optional<double>(budget_.capacity()); }));
    figures_.push_back(
        metrics.gauge("inventory_server_certificate_expiry_timestamp_seconds",
                      "When the server's own certificate expires, in seconds since 1970.",
                      [this] { return tls_.certificate_expiry(); }));
}

std::string HttpsServer::listen(const std::string& host, std::uint16_t port,
                                const std::string& cert_file, const std::string& key_file) {
    std::string error = tls_.load_certificate(cert_file, key_file);
    if (!error.empty()) return error;
    if (trust_ != nullptr) trust_->require_client_certificates(tls_.get());
    return start_listening(acceptor_, host, port);
}

std::uint16_t HttpsServer::port() const { return acceptor_.local_endpoint().port(); }

ServerWorker& HttpsServer::least_loaded() {
    // Ties go round, so connections opened together are spread evenly.
    std::size_t best = next_worker_ % workers_.size();
    for (std::size_t i = 1; i < workers_.size(); ++i) {
        const std::size_t candidate = (next_worker_ + i) % workers_.size();
        if (workers_[candidate]->load() < workers_[best]->load()) best = candidate;
    }
    next_worker_ = best + 1;
    return *workers_[best];
}

void HttpsServer::accept() {
    ServerWorker& worker = least_loaded();
    acceptor_.async_accept(worker.io(),
                           [this, &worker](boost::system::error_code ec, tcp::socket socket) {
                               if (ec == asio::error::operation_aborted || !acceptor_.is_open())
                                   return;
                               if (ec) {
                                   // Out of descriptors and the like: wait a moment instead of
                                   // spinning.
                                   log_.note("accept failed: " + ec.message());
                                   retry_.expires_after(std::chrono::milliseconds(100));
                                   retry_.async_wait([this](boost::system::error_code wait) {
                                       if (!wait) accept();
                                   });
                                   return;
                               }
                               admit(worker, std::move(socket));
                               accept();
                           });
}

void HttpsServer::admit(ServerWorker& worker, tcp::socket socket) {
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    if (ec) return;  // gone already
    const std::string address = peer.address().to_string();
    // A balancer's connection is counted against its client's address once its PROXY header
    // has said which.
    const bool from_balancer = !proxy_from_.empty() && proxy_from_.contains(peer.address());
    ConnectionCaps::Admission admission = caps_.admit(address, from_balancer);
    if (!admission.ticket) {
        // Closed before the handshake: a connection past a cap costs no TLS state.
        note_refused_connection(services_, address, admission.refusal);
        return;
    }
    if (!admission.made_room.empty()) {
        server_figures::count_refused_connection("made-room");
        note_connection_line(services_, "closed a connection from " + admission.made_room +
                                            " in its TLS handshake to make room for one from " +
                                            address + " (" + admission.cap_reached + ")");
    }
    // An answer's last TLS record must not wait for the client's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    if (ec) return;
    worker.adopt(std::move(socket), endpoint_text(address, peer.port()), address,
                 std::move(*admission.ticket), from_balancer);
}

void HttpsServer::handle_signals() {
    stop_signals_.emplace(io_, SIGINT, SIGTERM);
    stop_signals_->async_wait([this](boost::system::error_code ec, int) {
        if (!ec) stop();
    });
    hangup_.emplace(io_, SIGHUP);
    ignore_hangups();
}

void HttpsServer::ignore_hangups() {
    // The client trust re-reads its files on SIGHUP by itself; without one, SIGHUP must not end
    // the server either.
    hangup_->async_wait([this](boost::system::error_code ec, int) {
        if (!ec) ignore_hangups();
    });
}

void HttpsServer::run(unsigned threads) {
    // OpenSSL writes to the sockets itself: a client gone must be an error, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    workers_.clear();
    for (unsigned i = 0; i < std::max(threads, 1u); ++i)
        workers_.push_back(std::make_unique<ServerWorker>(services_, clock_period(limits_)));
    for (auto& worker : workers_) worker->start();
    accept();
    io_.run();
    // The cancelled accept still names a worker's loop: let it finish before the workers go.
    io_.restart();
    io_.poll();
    for (auto& worker : workers_) worker->stop();
    for (auto& worker : workers_) worker->join();
    workers_.clear();
}

void HttpsServer::stop() {
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        io_.stop();
    });
}
