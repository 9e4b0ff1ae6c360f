#pragma once

#include <openssl/asn1.h>

#include <optional>

// A certificate's or CRL's time as seconds since 1970; nullopt when there is none or it does not
// read.
std::optional<double> seconds_since_1970(const ASN1_TIME* time);
