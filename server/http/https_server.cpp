#include "http/https_server.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <csignal>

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
      services_{handler_, log_, limits_, budget_, trust_, tls_.get()},
      acceptor_(io_),
      retry_(io_) {}

std::string HttpsServer::listen(const std::string& host, std::uint16_t port,
                                const std::string& cert_file, const std::string& key_file) {
    std::string error = tls_.load_certificate(cert_file, key_file);
    if (!error.empty()) return error;
    if (trust_ != nullptr) trust_->require_client_certificates(tls_.get());
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return "not an IP address: " + host;
    const tcp::endpoint endpoint(address, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "cannot listen on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return {};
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
    ConnectionCaps::Admission admission = caps_.admit(address);
    if (!admission.ticket) {
        // Closed before the handshake: a connection past a cap costs no TLS state.
        note_refusal("refused a connection from " + address + ": " + admission.refusal);
        return;
    }
    if (!admission.made_room.empty())
        note_refusal("closed a connection from " + admission.made_room +
                     " in its TLS handshake to make room for one from " + address + " (" +
                     admission.cap_reached + ")");
    // An answer's last TLS record must not wait for the client's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ec);
    socket.non_blocking(true, ec);
    if (ec) return;
    worker.adopt(std::move(socket), address + ":" + std::to_string(peer.port()), address,
                 std::move(*admission.ticket));
}

void HttpsServer::note_refusal(const std::string& line) {
    std::size_t held_back = 0;
    if (!refusal_lines_.take(std::chrono::steady_clock::now(), held_back)) return;
    if (held_back == 0) return log_.note(line);
    log_.note(line + "; " + std::to_string(held_back) + " more refused connections not logged");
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
