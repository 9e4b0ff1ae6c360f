#include "support/core/test_https_server.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <stdexcept>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct TestHttpsServer::Listener {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
};

namespace {

bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// OpenSSL's verification of a client certificate checks by default that it is meant for client
// authentication; the CRLs make it refuse revoked ones.
void require_client_certificates(asio::ssl::context& tls,
                                 const TestHttpsServer::ClientCheck& check) {
    SSL_CTX* context = tls.native_handle();
    if (check.tls12_only) SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    if (check.ca_file.empty()) return;
    tls.set_verify_mode(asio::ssl::verify_peer | asio::ssl::verify_fail_if_no_peer_cert);
    tls.load_verify_file(check.ca_file);
    if (check.crl_file.empty()) return;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    BIO* file = BIO_new_file(check.crl_file.c_str(), "r");
    if (!file) throw std::runtime_error("cannot read " + check.crl_file);
    while (X509_CRL* crl = PEM_read_bio_X509_CRL(file, nullptr, nullptr, nullptr)) {
        X509_STORE_add_crl(store, crl);
        X509_CRL_free(crl);
    }
    BIO_free(file);
    ERR_clear_error();
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
}

std::string client_subject(SSL* connection) {
    X509* cert = SSL_get1_peer_certificate(connection);
    if (!cert) return {};
    char text[512];
    X509_NAME_oneline(X509_get_subject_name(cert), text, sizeof text);
    X509_free(cert);
    return text;
}

}  // namespace

std::string TestHttpsServer::Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) return value;
    return {};
}

TestHttpsServer::TestHttpsServer(const TestCertificates& certs)
    : TestHttpsServer(certs, ClientCheck()) {}

TestHttpsServer::TestHttpsServer(const TestCertificates& certs, const ClientCheck& check)
    : listener_(std::make_unique<Listener>()) {
    listener_->tls.use_certificate_chain_file(certs.cert_file);
    listener_->tls.use_private_key_file(certs.key_file, asio::ssl::context::pem);
    require_client_certificates(listener_->tls, check);
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    listener_->acceptor.open(endpoint.protocol());
    listener_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    listener_->acceptor.bind(endpoint);
    listener_->acceptor.listen();
    port_ = listener_->acceptor.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
}

TestHttpsServer::~TestHttpsServer() {
    stopping_ = true;
    // Wake the blocking accept with a connection of our own.
    try {
        asio::io_context io;
        tcp::socket wake(io);
        wake.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    } catch (const std::exception&) {
    }
    thread_.join();
}

std::string TestHttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void TestHttpsServer::answer(const std::string& method, const std::string& path,
                             Response response) {
    std::lock_guard<std::mutex> guard(mutex_);
    answers_[{method, path}] = std::move(response);
}

std::vector<TestHttpsServer::Request> TestHttpsServer::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void TestHttpsServer::clear_requests() {
    std::lock_guard<std::mutex> guard(mutex_);
    requests_.clear();
}

TestHttpsServer::Response TestHttpsServer::response_for(const Request& request) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = answers_.find({request.method, path_of(request.target)});
    if (found == answers_.end()) return Response{404, {}, {}};
    return found->second;
}

void TestHttpsServer::serve() {
    while (!stopping_) {
        tcp::socket socket(listener_->io);
        beast::error_code error;
        listener_->acceptor.accept(socket, error);
        if (stopping_) return;
        if (error) continue;
        // The answer's records go out at once, not after the client's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), error);
        // A client that gives up (an untrusted certificate, a time-out) only ends its own
        // connection.
        try {
            beast::ssl_stream<tcp::socket> stream(std::move(socket), listener_->tls);
            stream.handshake(asio::ssl::stream_base::server);
            beast::flat_buffer buffer;
            http::request<http::string_body> incoming;
            http::read(stream, buffer, incoming);

            Request request;
            request.method = std::string(incoming.method_string());
            request.target = std::string(incoming.target());
            for (const auto& field : incoming)
                request.headers.emplace_back(std::string(field.name_string()),
                                             std::string(field.value()));
            request.body = incoming.body();
            request.client_subject = client_subject(stream.native_handle());
            {
                std::lock_guard<std::mutex> guard(mutex_);
                requests_.push_back(request);
            }

            const Response scripted = response_for(request);
            http::response<http::string_body> outgoing(static_cast<http::status>(scripted.status),
                                                       incoming.version());
            for (const auto& [name, value] : scripted.headers) outgoing.set(name, value);
            outgoing.body() = scripted.body;
            outgoing.keep_alive(false);
            if (scripted.chunked)
                outgoing.chunked(true);
            else
                outgoing.prepare_payload();
            if (scripted.cut_after < scripted.body.size()) {
                // The header as it would go, then only the start of the body.
                http::response_serializer<http::string_body> serializer(outgoing);
                http::write_header(stream, serializer);
                asio::write(stream, asio::buffer(scripted.body.data(), scripted.cut_after));
            } else {
                http::write(stream, outgoing);
            }
            stream.shutdown(error);
        } catch (const std::exception&) {
        }
    }
}

int unused_port() {
    asio::io_context io;
    tcp::acceptor probe(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    return probe.local_endpoint().port();
}
