#include "http/tls_connection.h"

#include <openssl/err.h>

#include <stdexcept>

#include "http/tls_context.h"

namespace {

// Records are gathered in a buffer before they go to the socket: a large answer in writes of
// many records instead of one system call per 16 KiB record. Only the size a large answer
// needs is kept between its first write and its last flush; OpenSSL's buffering layer keeps a
// buffer when asked for its default size or less, so the small one is just above that.
constexpr int small_write_buffer = 4 * 1024 + 1;
constexpr int large_write_buffer = 256 * 1024;

}  // namespace

TlsConnection::TlsConnection(SSL_CTX* context, int socket) : ssl_(SSL_new(context)) {
    if (!ssl_) throw std::runtime_error("cannot start TLS on a connection: " + tls_error_text());
    BIO* reader = BIO_new_socket(socket, BIO_NOCLOSE);
    BIO* buffer = BIO_new(BIO_f_buffer());
    BIO* writer = BIO_new_socket(socket, BIO_NOCLOSE);
    if (reader == nullptr || buffer == nullptr || writer == nullptr) {
        BIO_free(reader);
        BIO_free(buffer);
        BIO_free(writer);
        throw std::runtime_error("cannot start TLS on a connection: " + tls_error_text());
    }
    BIO_push(buffer, writer);
    SSL_set_bio(ssl_.get(), reader, buffer);
    SSL_set_accept_state(ssl_.get());
}

TlsConnection::Step TlsConnection::outcome(int result) {
    switch (SSL_get_error(ssl_.get(), result)) {
        case SSL_ERROR_WANT_READ:
            return Step::WantRead;
        case SSL_ERROR_WANT_WRITE:
            return Step::WantWrite;
        case SSL_ERROR_SSL:
            failure_ = ERR_peek_error();
            return Step::Closed;
        default:
            return Step::Closed;
    }
}

TlsConnection::Step TlsConnection::handshake() {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_.get());
    return result == 1 ? Step::Done : outcome(result);
}

TlsConnection::Step TlsConnection::read(char* data, std::size_t size, std::size_t& got) {
    got = 0;
    ERR_clear_error();
    const int result = SSL_read_ex(ssl_.get(), data, size, &got);
    return result == 1 ? Step::Done : outcome(result);
}

TlsConnection::Step TlsConnection::write(const char* data, std::size_t size, std::size_t& written) {
    written = 0;
    ERR_clear_error();
    const int result = SSL_write_ex(ssl_.get(), data, size, &written);
    return result == 1 ? Step::Done : outcome(result);
}

TlsConnection::Step TlsConnection::shutdown() {
    ERR_clear_error();
    const int result = SSL_shutdown(ssl_.get());
    return result >= 0 ? Step::Done : outcome(result);
}

void TlsConnection::expect_writes(std::size_t bytes) {
    if (bytes < large_write_buffer / 4 || large_buffer_) return;
    large_buffer_ = BIO_set_write_buffer_size(SSL_get_wbio(ssl_.get()), large_write_buffer) == 1;
}

TlsConnection::Step TlsConnection::flush() {
    BIO* writer = SSL_get_wbio(ssl_.get());
    if (BIO_flush(writer) <= 0) return BIO_should_retry(writer) ? Step::WantWrite : Step::Closed;
    if (large_buffer_) {
        BIO_set_write_buffer_size(writer, small_write_buffer);
        large_buffer_ = false;
    }
    return Step::Done;
}
