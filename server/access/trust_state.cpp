#include "access/trust_state.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace {

// Never asks for a passphrase: these files hold no private keys.
int no_passphrase(char*, int, int, void*) { return 0; }

std::string openssl_error_text() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code == 0 ? nullptr : ERR_reason_error_string(code);
    ERR_clear_error();
    return reason != nullptr ? reason : "unknown error";
}

// True when the last read stopped because the file holds no further PEM block, which is how
// every well-formed file ends.
bool at_end_of_pem() {
    const unsigned long code = ERR_peek_last_error();
    return ERR_GET_LIB(code) == ERR_LIB_PEM && ERR_GET_REASON(code) == PEM_R_NO_START_LINE;
}

BioHandle open_file(const std::string& file, std::string& error) {
    ERR_clear_error();
    BioHandle bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) error = "cannot read " + file + ": " + openssl_error_text();
    return bio;
}

std::string time_text(const ASN1_TIME* time) {
    BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), time) != 1) return "?";
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// The authority that issued and signed the CRL, or null.
X509* signer_of(X509_CRL* crl, const Authorities& authorities) {
    for (const X509Handle& authority : authorities.certificates) {
        if (X509_NAME_cmp(X509_get_subject_name(authority.get()), X509_CRL_get_issuer(crl)) != 0)
            continue;
        EVP_PKEY* key = X509_get0_pubkey(authority.get());
        if (key != nullptr && X509_CRL_verify(crl, key) == 1) return authority.get();
    }
    ERR_clear_error();
    return nullptr;
}

X509Handle shared_copy(X509* certificate) {
    X509_up_ref(certificate);
    return X509Handle(certificate);
}

}  // namespace

std::optional<CrlNumber> crl_number_of(X509_CRL* crl) {
    auto* number =
        static_cast<ASN1_INTEGER*>(X509_CRL_get_ext_d2i(crl, NID_crl_number, nullptr, nullptr));
    if (number == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    BIGNUM* value = ASN1_INTEGER_to_BN(number, nullptr);
    ASN1_INTEGER_free(number);
    char* decimal = value != nullptr && !BN_is_negative(value) ? BN_bn2dec(value) : nullptr;
    BN_free(value);
    if (decimal == nullptr) return std::nullopt;
    CrlNumber read(decimal);
    OPENSSL_free(decimal);
    return read;
}

std::string name_text(const X509_NAME* name) {
    BioHandle bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return "?";
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

std::shared_ptr<const Authorities> read_authorities(const std::string& file, std::string& error) {
    const BioHandle bio = open_file(file, error);
    if (!bio) return nullptr;
    auto authorities = std::make_shared<Authorities>();
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, no_passphrase, nullptr))
        authorities->certificates.emplace_back(certificate);
    if (!at_end_of_pem()) {
        error = file + " does not parse: " + openssl_error_text();
        return nullptr;
    }
    ERR_clear_error();
    if (authorities->certificates.empty()) {
        error = file + " holds no PEM certificate";
        return nullptr;
    }
    authorities->store.reset(X509_STORE_new());
    if (!authorities->store) {
        error = "out of memory";
        return nullptr;
    }
    for (const X509Handle& certificate : authorities->certificates) {
        if (X509_STORE_add_cert(authorities->store.get(), certificate.get()) != 1) {
            error = file + ": " + openssl_error_text();
            return nullptr;
        }
    }
    return authorities;
}

std::shared_ptr<const Revocations> read_revocations(const std::string& file,
                                                    const Authorities& authorities,
                                                    std::vector<std::string>& warnings,
                                                    std::string& error) {
    const BioHandle bio = open_file(file, error);
    if (!bio) return nullptr;
    auto revocations = std::make_shared<Revocations>();
    while (X509_CRL* crl = PEM_read_bio_X509_CRL(bio.get(), nullptr, no_passphrase, nullptr)) {
        X509CrlHandle owned(crl);
        X509* signer = signer_of(crl, authorities);
        if (signer == nullptr) {
            error = "the CRL of " + name_text(X509_CRL_get_issuer(crl)) + " in " + file +
                    " is not signed by a CA of the client CA file";
            return nullptr;
        }
        const ASN1_TIME* next_update = X509_CRL_get0_nextUpdate(crl);
        if (next_update != nullptr && X509_cmp_current_time(next_update) < 0)
            warnings.push_back("warning: the CRL of " + name_text(X509_CRL_get_issuer(crl)) +
                               " in " + file + " was due to be replaced by " +
                               time_text(next_update) + "; it is applied until it is");
        revocations->crls.push_back({std::move(owned), shared_copy(signer)});
    }
    if (!at_end_of_pem()) {
        error = file + " does not parse: " + openssl_error_text();
        return nullptr;
    }
    ERR_clear_error();
    if (revocations->crls.empty()) {
        error = file + " holds no PEM CRL";
        return nullptr;
    }
    for (const X509Handle& authority : authorities.certificates) {
        bool covered = false;
        for (const SignedCrl& signed_crl : revocations->crls)
            covered = covered || X509_cmp(signed_crl.authority.get(), authority.get()) == 0;
        if (!covered)
            warnings.push_back("warning: " + file + " has no CRL of the client CA " +
                               name_text(X509_get_subject_name(authority.get())) +
                               ": its certificates are not checked for revocation");
    }
    return revocations;
}
