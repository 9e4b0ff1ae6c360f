#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

// Owning handles for the OpenSSL objects the program and the server hold.
struct OpenSslFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    void operator()(X509* certificate) const { X509_free(certificate); }
    void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
    void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
    void operator()(STACK_OF(X509) * chain) const { sk_X509_pop_free(chain, X509_free); }
};

using BioHandle = std::unique_ptr<BIO, OpenSslFree>;
using PrivateKeyHandle = std::unique_ptr<EVP_PKEY, OpenSslFree>;
using X509Handle = std::unique_ptr<X509, OpenSslFree>;
using X509CrlHandle = std::unique_ptr<X509_CRL, OpenSslFree>;
using X509StoreHandle = std::unique_ptr<X509_STORE, OpenSslFree>;
using X509StoreContextHandle = std::unique_ptr<X509_STORE_CTX, OpenSslFree>;
using X509ChainHandle = std::unique_ptr<STACK_OF(X509), OpenSslFree>;
