#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/openssl_handles.h"

// The CA certificates client certificates must chain to, as read from one file.
struct Authorities {
    std::vector<X509Handle> certificates;
    X509StoreHandle store;  // holds the same certificates, for verification
};

// A CRL whose signature was checked against the CA that issued it.
struct SignedCrl {
    X509CrlHandle crl;
    X509Handle authority;
};

struct Revocations {
    std::vector<SignedCrl> crls;
};

// What a client certificate is checked against at one moment. Never changed once made, so any
// number of handshakes share it; a reload makes a new one with the next generation.
struct TrustState {
    std::uint64_t generation = 0;
    std::shared_ptr<const Authorities> authorities;
    std::shared_ptr<const Revocations> revocations;  // null: no CRL file given
};

// The certificates of a PEM file; null with error set when the file cannot be read, does not
// parse or holds none.
std::shared_ptr<const Authorities> read_authorities(const std::string& file, std::string& error);

// The CRLs of a PEM file, each of which must be signed by one of the authorities; null with
// error set otherwise. Adds a warning for a CRL past its next update (it is applied all the
// same) and for an authority that has no CRL in the file.
std::shared_ptr<const Revocations> read_revocations(const std::string& file,
                                                    const Authorities& authorities,
                                                    std::vector<std::string>& warnings,
                                                    std::string& error);

// A certificate name as one line (RFC 2253, anything outside printable ASCII escaped).
std::string name_text(const X509_NAME* name);
