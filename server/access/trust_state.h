#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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

// A CRL's number (its cRLNumber extension), which grows with each CRL its CA issues.
class CrlNumber {
  public:
    explicit CrlNumber(std::string decimal) : decimal_(std::move(decimal)) {}
    bool operator<(const CrlNumber& other) const {
        if (decimal_.size() != other.decimal_.size())
            return decimal_.size() < other.decimal_.size();
        return decimal_ < other.decimal_;
    }
    const std::string& text() const { return decimal_; }

  private:
    std::string decimal_;  // no leading zeros
};

// nullopt when the CRL has no number (or a negative one, which no CA issues).
std::optional<CrlNumber> crl_number_of(X509_CRL* crl);

// A certificate name as one line (RFC 2253, anything outside printable ASCII escaped).
std::string name_text(const X509_NAME* name);
