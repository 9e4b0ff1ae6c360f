#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "access/client_trust.h"
#include "http/https_session.h"
#include "http/request_log.h"
#include "router.h"

// The listening side: TLS 1.2 or newer with the given certificate, an accept loop, and worker
// threads that run the sessions.
class HttpsServer {
  public:
    // With trust, every connection must present a client certificate it accepts.
    HttpsServer(const Router& router, RequestLog& log, SessionLimits limits = {},
                ClientTrust* trust = nullptr);

    // Loads the certificate chain and key and starts listening; "" on success, else why not.
    std::string listen(const std::string& host, std::uint16_t port, const std::string& cert_file,
                       const std::string& key_file);
    // The port listened on (useful after asking for port 0).
    std::uint16_t port() const;

    // Makes SIGINT and SIGTERM stop the server (for the process that is the server).
    void stop_on_signals();
    // Serves on that many threads until stop() is called.
    void run(unsigned threads);
    void stop();

  private:
    std::string load_certificate(const std::string& cert_file, const std::string& key_file);
    void accept();

    const Router& router_;
    RequestLog& log_;
    SessionLimits limits_;
    ClientTrust* trust_;
    boost::asio::io_context io_;
    boost::asio::ssl::context tls_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    std::optional<boost::asio::signal_set> signals_;
};
