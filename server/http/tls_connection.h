#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <memory>

// One TLS connection straight on a non-blocking socket: OpenSSL reads and writes the descriptor
// itself, and a step that cannot go on says what it waits for. After a step that ends Closed,
// the thread's OpenSSL error queue holds the reason until the next step.
class TlsConnection {
  public:
    enum class Step {
        Done,
        WantRead,   // retry the same call once the socket is readable
        WantWrite,  // ... writable
        Closed,     // the peer closed the connection, or it failed
    };

    // Throws std::runtime_error when OpenSSL cannot make the connection.
    TlsConnection(SSL_CTX* context, int socket);

    Step handshake();
    // Reads at least one byte when Done.
    Step read(char* data, std::size_t size, std::size_t& got);
    // Before the writes of an answer of that many bytes, with nothing left to flush.
    void expect_writes(std::size_t bytes);
    // Takes at least one record's worth when Done; it may stay buffered until flush().
    Step write(const char* data, std::size_t size, std::size_t& written);
    // Sends what the writes left buffered.
    Step flush();
    // Sends close_notify.
    Step shutdown();

    SSL* get() const { return ssl_.get(); }
    // The OpenSSL error code of the last step that failed in TLS itself; 0 when it did not
    // (the peer went away).
    unsigned long failure() const { return failure_; }

  private:
    Step outcome(int result);

    struct Free {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    std::unique_ptr<SSL, Free> ssl_;
    bool large_buffer_ = false;
    unsigned long failure_ = 0;
};
