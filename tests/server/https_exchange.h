#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <map>
#include <memory>
#include <string>

// One answer as the wire carried it.
struct WireAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// A parser for the next answer, up to 64 MiB of body.
using AnswerParser = boost::beast::http::response_parser<boost::beast::http::string_body>;
void prepare_answer_parser(AnswerParser& parser);
// The answer a parser read, header names lowered.
WireAnswer wire_answer_of(const AnswerParser& parser);

// How a test client meets the server: the only CA it trusts for the server, and the client
// certificate it shows (none when cert_file is empty).
struct ClientTls {
    std::string ca_file;
    std::string cert_file;
    std::string key_file;
    // When set, the server's certificate must be for this name (sent as SNI too).
    std::string host;
};

// A TLS connection to 127.0.0.1:port that can carry several requests. Every step throws
// boost::system::system_error when it fails; a read that waits over 10 s fails too.
class HttpsConnection {
  public:
    // Connects and completes the handshake.
    HttpsConnection(int port, const ClientTls& tls);
    ~HttpsConnection();

    // Sends the bytes of one request whole, even when the server answers early (a server that
    // stops reading only shows as the answer it sent), and reads one answer.
    WireAnswer send(const std::string& request);

    // Waits for the server's next bytes: true when it closed the connection, false when the
    // wait ran out with the connection still open.
    bool closed_by_server();

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// One request on a connection of its own, trusting only ca_file for the server and showing no
// client certificate.
WireAnswer exchange(int port, const std::string& ca_file, const std::string& request);
WireAnswer exchange(int port, const ClientTls& tls, const std::string& request);

// The error of a connection the server refuses in the handshake, as the client sees it: OpenSSL's
// reason text (for the alert the server sent); "" when the server accepts the connection.
// Under TLS 1.3 the refusal arrives after the client's side of the handshake is done, so this
// waits for the server's first bytes.
std::string handshake_refusal(int port, const ClientTls& tls);

// The bytes of a request with Host, Content-Length (when there is a body) and Connection: close;
// kept_alive leaves out Connection: close.
std::string request_bytes(const std::string& method, const std::string& target,
                          const std::string& body = {}, const std::string& extra_headers = {});
std::string kept_alive(const std::string& request);
