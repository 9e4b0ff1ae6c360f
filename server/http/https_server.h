#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/client_trust.h"
#include "http/address_ranges.h"
#include "http/body_budget.h"
#include "http/connection_caps.h"
#include "http/https_session.h"
#include "http/request_handler.h"
#include "http/server_worker.h"
#include "http/session_limits.h"
#include "http/tls_context.h"
#include "log/line_budget.h"
#include "log/request_log.h"
#include "metrics/metrics_registry.h"

// The listening side: TLS 1.2 or newer with the given certificate, and worker threads with an
// event loop each, over which the accepted connections are spread. The thread that runs the
// server accepts, applies the connection caps and handles signals.
class HttpsServer {
  public:
    // trust: the client certificates to demand; null to demand none.
    HttpsServer(const RequestHandler& handler, RequestLog& log, SessionLimits limits = {},
                ServerBounds bounds = {}, ClientTrust* trust = nullptr);

    // Loads the certificate chain and key and starts listening; "" on success, else why not.
    std::string listen(const std::string& host, std::uint16_t port, const std::string& cert_file,
                       const std::string& key_file);
    // The port listened on (useful after asking for port 0).
    std::uint16_t port() const;

    // Connections from these addresses (balancers) must start with a PROXY protocol version 2
    // header, whose client address then stands for the connection; from any other address such
    // a header is refused. Before run().
    void accept_proxy_headers_from(AddressRanges balancers) { proxy_from_ = std::move(balancers); }

    // For the process that is the server: SIGINT and SIGTERM stop it; SIGHUP is left to the
    // client trust (which re-reads its files), and does nothing without one.
    void handle_signals();
    // Serves on that many worker threads until stop() is called.
    void run(unsigned threads);
    // From any thread.
    void stop();

    // What the bounds hold now and have refused so far.
    const ConnectionCaps& connection_caps() const { return caps_; }
    const BodyBudget& body_budget() const { return budget_; }

  private:
    void accept();
    void admit(ServerWorker& worker, boost::asio::ip::tcp::socket socket);
    ServerWorker& least_loaded();
    void ignore_hangups();
    void register_figures();

    const RequestHandler& handler_;
    RequestLog& log_;
    SessionLimits limits_;
    ClientTrust* trust_;
    TlsContext tls_;
    BodyBudget budget_;
    ConnectionCaps caps_;
    AddressRanges proxy_from_;
    // Refused connections are logged a few a second at most.
    LineBudget refusal_lines_{5};
    ConnectionServices services_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::optional<boost::asio::signal_set> stop_signals_;
    std::optional<boost::asio::signal_set> hangup_;
    std::vector<std::unique_ptr<ServerWorker>> workers_;
    std::size_t next_worker_ = 0;
    // Last, so what they read outlives every read.
    std::vector<MetricsRegistry::GaugeHandle> figures_;
};
