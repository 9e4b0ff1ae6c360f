// The OpenSSL functions the program calls itself, defined here and loaded with libssl the first
// time one is called: a local shop's program never calls them, and linking libssl and libcrypto
// would cost every start about 2 ms of relocation before main. libcurl, which is loaded the same
// way, uses the same libssl: a library already loaded is not loaded twice. These definitions stay
// out of the program's dynamic symbols (see CMakeLists.txt), so that OpenSSL's own calls among
// its functions never come here.
//
// Should libssl not load, each function answers as it does on failure, and what needs it fails
// with its own message; libcurl, which needs the same library, reports it first.
#include <dlfcn.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

// Never unloaded: OpenSSL keeps process-wide state. Its handle also finds libcrypto's functions.
void* libssl() {
    static void* const handle = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function* loaded(Function*, const char* name) {
    void* handle = libssl();
    return handle ? reinterpret_cast<Function*>(dlsym(handle, name)) : nullptr;
}

}  // namespace

// The library's own function of this name, found once; null when it cannot be loaded.
#define OPENSSL_OWN(name)                                             \
    ([] {                                                             \
        static decltype(&name) const function = loaded(&name, #name); \
        return function;                                              \
    }())

extern "C" {

int ASN1_STRING_to_UTF8(unsigned char** out, const ASN1_STRING* in) {
    auto own = OPENSSL_OWN(ASN1_STRING_to_UTF8);
    return own ? own(out, in) : -1;
}

int BIO_free(BIO* a) {
    auto own = OPENSSL_OWN(BIO_free);
    return own ? own(a) : 0;
}

BIO* BIO_new_mem_buf(const void* buf, int len) {
    auto own = OPENSSL_OWN(BIO_new_mem_buf);
    return own ? own(buf, len) : nullptr;
}

void CRYPTO_free(void* ptr, const char* file, int line) {
    if (auto own = OPENSSL_OWN(CRYPTO_free)) own(ptr, file, line);
}

int CRYPTO_get_ex_new_index(int class_index, long argl, void* argp, CRYPTO_EX_new* new_func,
                            CRYPTO_EX_dup* dup_func, CRYPTO_EX_free* free_func) {
    auto own = OPENSSL_OWN(CRYPTO_get_ex_new_index);
    return own ? own(class_index, argl, argp, new_func, dup_func, free_func) : -1;
}

void ERR_clear_error(void) {
    if (auto own = OPENSSL_OWN(ERR_clear_error)) own();
}

void ERR_error_string_n(unsigned long e, char* buf, size_t len) {
    if (auto own = OPENSSL_OWN(ERR_error_string_n)) return own(e, buf, len);
    if (len > 0) buf[0] = '\0';
}

unsigned long ERR_get_error(void) {
    auto own = OPENSSL_OWN(ERR_get_error);
    return own ? own() : 0;
}

void EVP_PKEY_free(EVP_PKEY* pkey) {
    if (auto own = OPENSSL_OWN(EVP_PKEY_free)) own(pkey);
}

void OPENSSL_cleanse(void* ptr, size_t len) {
    if (auto own = OPENSSL_OWN(OPENSSL_cleanse)) return own(ptr, len);
    // Still wiped, through a pointer the compiler cannot see through.
    volatile unsigned char* bytes = static_cast<unsigned char*>(ptr);
    for (size_t i = 0; i < len; ++i) bytes[i] = 0;
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* out, EVP_PKEY** x, pem_password_cb* cb, void* u) {
    auto own = OPENSSL_OWN(PEM_read_bio_PrivateKey);
    return own ? own(out, x, cb, u) : nullptr;
}

X509* PEM_read_bio_X509(BIO* out, X509** x, pem_password_cb* cb, void* u) {
    auto own = OPENSSL_OWN(PEM_read_bio_X509);
    return own ? own(out, x, cb, u) : nullptr;
}

void* SSL_CTX_get_ex_data(const SSL_CTX* ssl, int idx) {
    auto own = OPENSSL_OWN(SSL_CTX_get_ex_data);
    return own ? own(ssl, idx) : nullptr;
}

void SSL_CTX_set_client_cert_cb(SSL_CTX* ctx,
                                int (*client_cert_cb)(SSL* ssl, X509** x509, EVP_PKEY** pkey)) {
    if (auto own = OPENSSL_OWN(SSL_CTX_set_client_cert_cb)) own(ctx, client_cert_cb);
}

int SSL_CTX_set_ex_data(SSL_CTX* ssl, int idx, void* data) {
    auto own = OPENSSL_OWN(SSL_CTX_set_ex_data);
    return own ? own(ssl, idx, data) : 0;
}

void SSL_CTX_set_info_callback(SSL_CTX* ctx, void (*cb)(const SSL* ssl, int type, int val)) {
    if (auto own = OPENSSL_OWN(SSL_CTX_set_info_callback)) own(ctx, cb);
}

SSL_CTX* SSL_get_SSL_CTX(const SSL* ssl) {
    auto own = OPENSSL_OWN(SSL_get_SSL_CTX);
    return own ? own(ssl) : nullptr;
}

ASN1_STRING* X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY* ne) {
    auto own = OPENSSL_OWN(X509_NAME_ENTRY_get_data);
    return own ? own(ne) : nullptr;
}

X509_NAME_ENTRY* X509_NAME_get_entry(const X509_NAME* name, int loc) {
    auto own = OPENSSL_OWN(X509_NAME_get_entry);
    return own ? own(name, loc) : nullptr;
}

int X509_NAME_get_index_by_NID(const X509_NAME* name, int nid, int lastpos) {
    auto own = OPENSSL_OWN(X509_NAME_get_index_by_NID);
    return own ? own(name, nid, lastpos) : -1;
}

int X509_check_private_key(const X509* x509, const EVP_PKEY* pkey) {
    auto own = OPENSSL_OWN(X509_check_private_key);
    return own ? own(x509, pkey) : 0;
}

void X509_free(X509* a) {
    if (auto own = OPENSSL_OWN(X509_free)) own(a);
}

X509_NAME* X509_get_subject_name(const X509* a) {
    auto own = OPENSSL_OWN(X509_get_subject_name);
    return own ? own(a) : nullptr;
}

}  // extern "C"
