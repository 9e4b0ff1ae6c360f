#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <optional>
#include <string>

// The server side of TLS: version 1.2 or newer, no renegotiation, one certificate chain and key.
class TlsContext {
  public:
    TlsContext();

    // "" on success, else why the files cannot be used.
    std::string load_certificate(const std::string& cert_file, const std::string& key_file);

    SSL_CTX* get() const { return context_.get(); }
    // When the loaded certificate expires, in seconds since 1970; nullopt before one is loaded.
    std::optional<double> certificate_expiry() const;

  private:
    struct Free {
        void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
    };
    std::unique_ptr<SSL_CTX, Free> context_;
};

// The text of OpenSSL's last error on this thread, and the queue emptied.
std::string tls_error_text();
