#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/core/test_certificates.h"

// An HTTPS server on 127.0.0.1 for the answers a real organisation server never gives: each
// request is recorded and answered with a scripted status, body and headers. It serves one
// connection at a time on its own thread and closes the connection after every answer.
class TestHttpsServer {
  public:
    struct Request {
        std::string method;
        std::string target;  // path and query, as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        // The subject of the client certificate presented, one line; "" when none was.
        std::string client_subject;

        // The first header of that name (compared without case), or "" when absent.
        std::string header(const std::string& name) const;
    };

    struct Response {
        int status = 200;
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        // Sent in chunks without a Content-Length, so only its arrival tells its size.
        bool chunked = false;
        // Declared whole, but the connection closes after this many bytes of the body.
        std::size_t cut_after = std::string::npos;
    };

    // How the server treats client certificates: by default it asks for none.
    struct ClientCheck {
        // Non-empty: every handshake must present a client certificate that verifies against
        // these CA certificates and is meant for client authentication.
        std::string ca_file;
        // Non-empty: and that is not revoked by these CRLs.
        std::string crl_file;
        // TLS 1.2 at most. Under TLS 1.3 the server checks the client's certificate after the
        // handshake has ended for the client, so its refusal comes on the first read instead.
        bool tls12_only = false;
    };

    // Serves with the certificate and key of certs on a free port.
    explicit TestHttpsServer(const TestCertificates& certs);
    TestHttpsServer(const TestCertificates& certs, const ClientCheck& check);
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    int port() const { return port_; }
    // "https://127.0.0.1:PORT" followed by path (which starts with "/").
    std::string url(const std::string& path) const;

    // Answers every request with that method ("GET", "POST") and path (the target without its
    // query). Unscripted requests get 404 with an empty body.
    void answer(const std::string& method, const std::string& path, Response response);

    std::vector<Request> requests() const;
    // Forgets the requests recorded so far (a long run would keep every one).
    void clear_requests();

  private:
    void serve();
    Response response_for(const Request& request) const;

    struct Listener;

    std::unique_ptr<Listener> listener_;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, Response> answers_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on (it was free a moment ago).
int unused_port();
