#include "access/certificate_check.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <limits>

#include "common/certificate_subject.h"

namespace {

bool meant_for_client_authentication(X509* certificate) {
    return (X509_get_extension_flags(certificate) & EXFLAG_XKUSAGE) != 0 &&
           (X509_get_extended_key_usage(certificate) & XKU_SSL_CLIENT) != 0;
}

bool revoked(const Revocations& revocations, X509* certificate, X509* issuer) {
    for (const SignedCrl& signed_crl : revocations.crls) {
        if (X509_cmp(signed_crl.authority.get(), issuer) != 0) continue;
        X509_REVOKED* entry = nullptr;
        if (X509_CRL_get0_by_cert(signed_crl.crl.get(), &entry, certificate) == 1) return true;
    }
    return false;
}

// The moment a certificate stops being valid; the earliest possible when it cannot be read.
std::time_t end_of(X509* certificate) {
    std::tm end{};
    if (ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &end) != 1) return 0;
    return timegm(&end);
}

std::time_t end_of_chain(STACK_OF(X509) * chain) {
    std::time_t earliest = std::numeric_limits<std::time_t>::max();
    for (int i = 0; i < sk_X509_num(chain); ++i)
        earliest = std::min(earliest, end_of(sk_X509_value(chain, i)));
    return earliest;
}

std::string fingerprint_of(X509* certificate) {
    static const char digits[] = "0123456789abcdef";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &size) != 1) return {};
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace

int verify_client_certificate(const TrustState& state, X509* certificate,
                              STACK_OF(X509) * untrusted_chain, std::time_t* valid_until) {
    X509StoreContextHandle context(X509_STORE_CTX_new());
    if (!context || X509_STORE_CTX_init(context.get(), state.authorities->store.get(), certificate,
                                        untrusted_chain) != 1)
        return X509_V_ERR_OUT_OF_MEM;
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_CLIENT);
    const bool verified = X509_verify_cert(context.get()) == 1;
    const int error = X509_STORE_CTX_get_error(context.get());
    ERR_clear_error();
    if (!verified) return error != X509_V_OK ? error : X509_V_ERR_UNSPECIFIED;
    // The purpose check lets a certificate without extendedKeyUsage pass; we want it stated.
    if (!meant_for_client_authentication(certificate)) return X509_V_ERR_INVALID_PURPOSE;
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    if (state.revocations) {
        for (int i = 0; i + 1 < sk_X509_num(chain); ++i)
            if (revoked(*state.revocations, sk_X509_value(chain, i), sk_X509_value(chain, i + 1)))
                return X509_V_ERR_CERT_REVOKED;
    }
    if (valid_until != nullptr) *valid_until = end_of_chain(chain);
    return X509_V_OK;
}

std::string refusal_text(int verify_error) {
    switch (verify_error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "certificate not issued by a client CA of this server";
        case X509_V_ERR_INVALID_PURPOSE:
            return "certificate not meant for client authentication";
        case X509_V_ERR_CERT_REVOKED:
            return "certificate revoked";
        default:
            return std::string("certificate refused: ") +
                   X509_verify_cert_error_string(verify_error);
    }
}

const char* refusal_reason(int verify_error) {
    switch (verify_error) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "unknown_ca";
        case X509_V_ERR_INVALID_PURPOSE:
            return "not_for_clients";
        case X509_V_ERR_CERT_REVOKED:
            return "revoked";
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return "expired";
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return "not_yet_valid";
        default:
            return "other";
    }
}

ClientIdentity identity_of_certificate(X509* certificate) {
    ClientIdentity identity;
    identity.common_name = common_name_of(certificate);
    identity.organizations = subject_values(certificate, NID_organizationName);
    identity.certificate_id = fingerprint_of(certificate);
    return identity;
}

std::string common_name_of(X509* certificate) {
    std::vector<std::string> names = subject_values(certificate, NID_commonName);
    return names.empty() ? std::string() : std::move(names.front());
}
