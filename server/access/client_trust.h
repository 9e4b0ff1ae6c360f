#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>
#include <vector>

#include "access/client_identity.h"
#include "metrics/metrics_registry.h"

class RequestLog;

// The client certificates the server accepts: the CA certificates of one file and the CRLs of
// another, both re-read while the server runs, and what a verified certificate says about who
// is connecting. Shared by every connection; safe to call from any thread.
class ClientTrust {
  public:
    struct Files {
        std::string ca_file;   // PEM, one or more CA certificates
        std::string crl_file;  // PEM CRLs of those CAs; empty for none
    };

    // Reads both files; null with error set when they cannot be used.
    static std::unique_ptr<ClientTrust> load(const Files& files, RequestLog& log,
                                             std::string& error);
    ~ClientTrust();
    ClientTrust(const ClientTrust&) = delete;
    ClientTrust& operator=(const ClientTrust&) = delete;

    // Makes every handshake on the context demand a client certificate that verifies against
    // the current CAs and CRLs and is meant for client authentication; no session resumption,
    // so every connection is checked.
    void require_client_certificates(SSL_CTX* context);

    // Who a connection whose handshake succeeded speaks for.
    std::shared_ptr<const ClientIdentity> identity_of(SSL* connection) const;

    // False, with why set to the refusal's text, when the connection's certificate (or one above
    // it) has expired or been revoked by a CRL read since it connected; checked for every
    // request, at its header and once its body is in, so a kept-alive connection and a slow
    // body are caught too.
    bool still_trusted(SSL* connection, std::string& why) const;

    // Logs a refused handshake: peer address, reason and the certificate's CN when one was sent;
    // a few lines a second at most. tls_error is the OpenSSL error code the handshake failed with
    // (0 when it did not fail in TLS: closed, timed out); it names the reason when no certificate
    // was checked.
    void note_refused_handshake(SSL* connection, const std::string& peer,
                                unsigned long tls_error = 0);

    // Re-reads the CA and CRL files now. Files that do not parse, a CRL that is not signed by one
    // of the CAs, or one whose number is not above that of the last CRL of its CA applied (an
    // older CRL would take back revocations), leave the last good ones in force and say why in
    // the log. Also done on SIGHUP, and for the CRL file alone within a second or two of its
    // replacement.
    void reload();

  private:
    struct State;
    ClientTrust(Files files, RequestLog& log);

    void register_figures();

    Files files_;
    RequestLog& log_;
    std::unique_ptr<State> state_;
    // Last, so the state outlives every read of its figures.
    std::vector<MetricsRegistry::GaugeHandle> figures_;
};
