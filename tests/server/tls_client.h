#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <chrono>
#include <string>

#include "server/https_exchange.h"

// One client connection to a server on 127.0.0.1 that a test drives step by step and keeps
// open as long as it likes. Every step gives up after a few seconds instead of hanging.
class TlsClient {
  public:
    struct Options {
        // The local address to connect from (any 127.x.y.z is this machine).
        std::string source_address = "127.0.0.1";
        // Non-zero: the receive buffer, set before connecting, so a client that stops
        // reading soon stops the server's writes.
        int receive_buffer = 0;
        // A client certificate to show; none when empty.
        std::string cert_file;
        std::string key_file;
        // Sent on the connection before the TLS handshake (a PROXY header, say).
        std::string first_bytes;
    };

    TlsClient(int port, const std::string& ca_file, Options options);
    TlsClient(int port, const std::string& ca_file) : TlsClient(port, ca_file, Options{}) {}

    // False when the server does not complete a handshake (it closed the connection).
    bool handshake();
    void send(const std::string& bytes);
    // The next answer, interim ones (100 Continue) skipped unless asked for; throws when none
    // comes.
    WireAnswer read_answer(bool interim_too = false);
    // The status and header fields of the next answer, leaving its body unread.
    WireAnswer read_head();
    // Waits until the server has closed or reset the connection, without reading from it;
    // false when it is still open after a few seconds.
    bool wait_until_closed_by_server();
    // Waits until the server process has read every byte sent (nothing left on its way or in
    // the server's receive queue); false when it has not after a few seconds.
    bool wait_until_read_by_server();

  private:
    // Runs the operation started until it completes or the time-out passes.
    boost::system::error_code run(boost::system::error_code& result);

    boost::asio::io_context io_;
    boost::asio::ssl::context tls_{boost::asio::ssl::context::tls_client};
    boost::beast::ssl_stream<boost::beast::tcp_stream> stream_{io_, tls_};
    boost::beast::flat_buffer buffer_;
    int port_;
};
