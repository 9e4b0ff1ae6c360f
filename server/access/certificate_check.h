#pragma once

#include <openssl/x509.h>

#include <ctime>
#include <string>

#include "access/client_identity.h"
#include "access/trust_state.h"

// X509_V_OK when the certificate, with the chain the client sent along, verifies against the
// state's CAs, is meant for client authentication (extendedKeyUsage clientAuth, which must be
// present) and neither it nor a CA certificate above it is revoked by the state's CRLs;
// otherwise the X509_V_ERR_ code that says why, which also picks the TLS alert. When it verifies,
// valid_until (when given) is the end of the shortest-lived certificate of its chain.
int verify_client_certificate(const TrustState& state, X509* certificate,
                              STACK_OF(X509) * untrusted_chain, std::time_t* valid_until = nullptr);

// Why a certificate was refused, for the log.
std::string refusal_text(int verify_error);
// The same as one of a few fixed words, for counting: unknown_ca, not_for_clients, revoked,
// expired, not_yet_valid, other.
const char* refusal_reason(int verify_error);

// The organisations (subject O values) and machine name (subject CN) of a certificate, as UTF-8,
// and its SHA-256 fingerprint.
ClientIdentity identity_of_certificate(X509* certificate);

// The subject's first CN as UTF-8, or "".
std::string common_name_of(X509* certificate);
