#include "http/tls_context.h"

#include <openssl/err.h>

#include <stdexcept>

#include "access/asn1_time.h"

TlsContext::TlsContext() : context_(SSL_CTX_new(TLS_server_method())) {
    if (!context_) throw std::runtime_error("cannot make a TLS context: " + tls_error_text());
    SSL_CTX* context = context_.get();
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_NO_RENEGOTIATION |
                                     SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION);
    // Writes return after each record, and the buffers of an idle connection are given back.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_RELEASE_BUFFERS);
}

std::string TlsContext::load_certificate(const std::string& cert_file,
                                         const std::string& key_file) {
    SSL_CTX* context = context_.get();
    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(context, cert_file.c_str()) != 1)
        return "cannot load the certificate " + cert_file + ": " + tls_error_text();
    if (SSL_CTX_use_PrivateKey_file(context, key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        return "cannot load the key " + key_file + ": " + tls_error_text();
    if (SSL_CTX_check_private_key(context) != 1)
        return "the key " + key_file + " does not belong to the certificate " + cert_file;
    return {};
}

std::optional<double> TlsContext::certificate_expiry() const {
    X509* certificate = SSL_CTX_get0_certificate(context_.get());
    if (certificate == nullptr) return std::nullopt;
    return seconds_since_1970(X509_get0_notAfter(certificate));
}

std::string tls_error_text() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    const char* reason = ERR_reason_error_string(code);
    return reason != nullptr ? reason : text;
}
