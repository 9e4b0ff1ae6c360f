#include "http/https_server.h"

#include <openssl/ssl.h>

#include <boost/asio/strand.hpp>
#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

HttpsServer::HttpsServer(const Router& router, RequestLog& log, SessionLimits limits,
                         ClientTrust* trust)
    : router_(router),
      log_(log),
      limits_(limits),
      trust_(trust),
      tls_(ssl::context::tls_server),
      acceptor_(io_),
      retry_(io_) {}

std::string HttpsServer::load_certificate(const std::string& cert_file,
                                          const std::string& key_file) {
    SSL_CTX* native = tls_.native_handle();
    if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1) return "cannot require TLS 1.2";
    tls_.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 |
                     ssl::context::single_dh_use | SSL_OP_NO_RENEGOTIATION |
                     SSL_OP_CIPHER_SERVER_PREFERENCE);
    boost::system::error_code ec;
    tls_.use_certificate_chain_file(cert_file, ec);
    if (ec) return "cannot load the certificate " + cert_file + ": " + ec.message();
    tls_.use_private_key_file(key_file, ssl::context::pem, ec);
    if (ec) return "cannot load the key " + key_file + ": " + ec.message();
    if (SSL_CTX_check_private_key(native) != 1)
        return "the key " + key_file + " does not belong to the certificate " + cert_file;
    if (trust_ != nullptr) trust_->require_client_certificates(native);
    return {};
}

std::string HttpsServer::listen(const std::string& host, std::uint16_t port,
                                const std::string& cert_file, const std::string& key_file) {
    std::string error = load_certificate(cert_file, key_file);
    if (!error.empty()) return error;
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

void HttpsServer::accept() {
    acceptor_.async_accept(
        asio::make_strand(io_), [this](boost::system::error_code ec, tcp::socket socket) {
            if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
            if (ec) {
                // Out of descriptors and the like: wait a moment instead of spinning.
                log_.note("accept failed: " + ec.message());
                retry_.expires_after(std::chrono::milliseconds(100));
                retry_.async_wait([this](boost::system::error_code wait) {
                    if (!wait) accept();
                });
                return;
            }
            // An answer's last TLS record must not wait for the client's delayed acknowledgement.
            boost::system::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            std::make_shared<HttpsSession>(std::move(socket), tls_, router_, log_, limits_, trust_)
                ->start();
            accept();
        });
}

void HttpsServer::stop_on_signals() {
    signals_.emplace(io_, SIGINT, SIGTERM);
    signals_->async_wait([this](boost::system::error_code ec, int) {
        if (!ec) stop();
    });
}

void HttpsServer::run(unsigned threads) {
    accept();
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { io_.run(); });
    io_.run();
    for (std::thread& worker : workers) worker.join();
}

void HttpsServer::stop() {
    asio::post(io_, [this] { io_.stop(); });
}
