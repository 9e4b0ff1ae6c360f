#include "core/org/org_client.h"

#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/org/client_certificate.h"
#include "core/org/curl_library.h"

#ifndef INVENTORY_SERVER_URL
#define INVENTORY_SERVER_URL "https://localhost:8443/inventory/"
#endif

const char* const kAnswerTooLarge = "サーバーの応答が大きすぎます（上限 512 MiB）";

namespace {

// A test build's stand-in for a built-in value, or nullptr (always, in the shipped program).
const char* test_setting([[maybe_unused]] const char* name) {
#ifdef INVENTORY_TEST_SERVER_FROM_ENV
    const char* value = std::getenv(name);
    if (value && value[0] != '\0') return value;
#endif
    return nullptr;
}

}  // namespace

std::string default_server_url() {
    const char* from_test = test_setting("INVENTORY_TEST_SERVER_URL");
    std::string url = from_test ? from_test : INVENTORY_SERVER_URL;
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

std::string default_ca_file() {
    const char* from_test = test_setting("INVENTORY_TEST_CA_FILE");
    return from_test ? from_test : "";
}

namespace {

const char* const kCertificateUnusable = "クライアント証明書を使えません";

// The server's own time-out for a request, and the rate it waits for beyond that while a body
// arrives: a post may take as long as the server gives it.
constexpr long kRequestTimeoutMs = 30000;
constexpr long kBodyBytesPerSecond = 64 * 1024;

// Only called once a handle exists, so the library is loaded.
const CurlLibrary& curl() {
    std::string unused;
    return *curl_library(unused);
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl().easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl().slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// A new handle, or null with the reason in error (the library could not be loaded, or the
// handle not made).
EasyHandle new_handle(std::string& error) {
    const CurlLibrary* library = curl_library(error);
    if (!library) return nullptr;
    EasyHandle handle(library->easy_init());
    if (!handle) error = "curl_easy_init failed";
    return handle;
}

// The answer body as it arrives, refused as soon as it passes the limit.
struct BodySink {
    std::string body;
    std::size_t limit = kMaxAnswerBytes;
    bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t bytes = size * count;
    if (bytes > sink->limit - sink->body.size()) {
        sink->too_large = true;
        std::string().swap(sink->body);
        return 0;  // anything but `bytes` ends the transfer
    }
    sink->body.append(data, bytes);
    return bytes;
}

// What the TLS layer saw of the server's view of the client certificate. Under TLS 1.3 the
// server checks it after the handshake has ended for the client, so its alert may arrive on the
// first read of the answer rather than during the handshake.
struct TlsWatch {
    bool certificate_requested = false;
    int fatal_alert = -1;
};

// TLS alert descriptions.
constexpr int kBadCertificate = 42;
constexpr int kUnsupportedCertificate = 43;
constexpr int kCertificateRevoked = 44;
constexpr int kCertificateExpired = 45;
constexpr int kCertificateUnknown = 46;
constexpr int kUnknownCa = 48;
constexpr int kAccessDenied = 49;
constexpr int kCertificateRequired = 116;

int watch_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

TlsWatch* watch_of(const SSL* ssl) {
    return static_cast<TlsWatch*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), watch_index()));
}

void on_tls_event(const SSL* ssl, int where, int value) {
    if (!(where & SSL_CB_READ_ALERT) || (value >> 8) != SSL3_AL_FATAL) return;
    if (TlsWatch* watch = watch_of(ssl)) watch->fatal_alert = value & 0xff;
}

// Called only when the server asks for a certificate and none is set: send none.
int on_certificate_request(SSL* ssl, X509**, EVP_PKEY**) {
    if (TlsWatch* watch = watch_of(ssl)) watch->certificate_requested = true;
    return 0;
}

CURLcode watch_tls(CURL*, void* ssl_ctx, void* watch) {
    auto* context = static_cast<SSL_CTX*>(ssl_ctx);
    if (SSL_CTX_set_ex_data(context, watch_index(), watch) != 1) return CURLE_OUT_OF_MEMORY;
    SSL_CTX_set_info_callback(context, &on_tls_event);
    SSL_CTX_set_client_cert_cb(context, &on_certificate_request);
    return CURLE_OK;
}

// The console line naming the client certificate as the cause of a failed call, or "".
std::string certificate_problem(CURLcode code, const TlsWatch& watch, bool presented,
                                const std::string& dir) {
    if (!presented) {
        // Under TLS 1.2 a server that needs one answers the empty certificate with a general
        // handshake failure, or just closes; it did ask for one.
        const bool cut_off = watch.fatal_alert >= 0 || code == CURLE_SSL_CONNECT_ERROR ||
                             code == CURLE_RECV_ERROR || code == CURLE_SEND_ERROR;
        if (watch.fatal_alert == kCertificateRequired || (watch.certificate_requested && cut_off))
            return no_certificate_line(dir);
        return {};
    }
    switch (watch.fatal_alert) {
        case kBadCertificate:
        case kUnsupportedCertificate:
        case kCertificateRevoked:
        case kCertificateExpired:
        case kCertificateUnknown:
        case kUnknownCa:
        case kAccessDenied:
            return certificate_refused_line();
        default:
            return {};
    }
}

std::string failure_text(CURLcode code, const char* detail) {
    std::string text = curl().easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    return text;
}

// Sets options one after the other until one fails.
class OptionSetter {
  public:
    explicit OptionSetter(CURL* handle) : handle_(handle) {}
    template <typename Value>
    void operator()(CURLoption option, Value value) {
        if (code_ == CURLE_OK) code_ = curl().easy_setopt(handle_, option, value);
    }
    CURLcode code() const { return code_; }

  private:
    CURL* handle_;
    CURLcode code_ = CURLE_OK;
};

// Verified HTTPS only, bounded waits and answers, no signals (the calls may run off the main
// thread) and no cookie engine.
void set_transfer_options(OptionSetter& set, const std::string& url,
                          const OrgClientOptions& options, long timeout_ms, BodySink* sink,
                          TlsWatch* watch) {
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
    set(CURLOPT_CONNECTTIMEOUT, 10L);
    set(CURLOPT_TIMEOUT_MS, timeout_ms);
    // Redirects are followed by OrgClient::perform, which checks where each one goes.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    // A declared length over the limit fails before the body; an undeclared one is counted.
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.max_answer_bytes));
    set(CURLOPT_WRITEFUNCTION, &append_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(sink));
    set(CURLOPT_SSL_CTX_FUNCTION, &watch_tls);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(watch));
}

// The certificate and key from the bytes that were checked, which must outlive the transfer.
void present(OptionSetter& set, const ClientCertificate& certificate) {
    curl_blob cert{const_cast<char*>(certificate.certificate_pem().data()),
                   certificate.certificate_pem().size(), CURL_BLOB_NOCOPY};
    curl_blob key{const_cast<char*>(certificate.key_pem().data()), certificate.key_pem().size(),
                  CURL_BLOB_NOCOPY};
    set(CURLOPT_SSLCERT_BLOB, &cert);
    set(CURLOPT_SSLCERTTYPE, "PEM");
    set(CURLOPT_SSLKEY_BLOB, &key);
    set(CURLOPT_SSLKEYTYPE, "PEM");
    // The key was checked to need no passphrase; an empty one makes sure nothing ever prompts.
    set(CURLOPT_KEYPASSWD, "");
}

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;

long milliseconds_until(Clock::time_point deadline) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

// Scheme, host and port of a URL as the transfer reads it (host in lower case, the scheme's
// port when none is given); nullopt when it does not read as a URL.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin& other) const {
        return scheme == other.scheme && host == other.host && port == other.port;
    }
    std::string text() const { return scheme + "://" + host + ":" + port; }
};

std::optional<std::string> url_part(const CURLU* url, CURLUPart part, unsigned int flags) {
    char* content = nullptr;
    if (curl().url_get(url, part, &content, flags) != CURLUE_OK || !content) return std::nullopt;
    std::string text = content;
    curl().free(content);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::optional<Origin> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, UrlDeleter> parsed(curl().url());
    // The flags the transfer itself reads its URL with.
    if (!parsed || curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(),
                                  CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return std::nullopt;
    std::optional<std::string> scheme = url_part(parsed.get(), CURLUPART_SCHEME, 0);
    std::optional<std::string> host = url_part(parsed.get(), CURLUPART_HOST, 0);
    std::optional<std::string> port = url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{std::move(*scheme), std::move(*host), std::move(*port)};
}

// Why the redirect from the URL called to `location` is not followed, or "" when it may be:
// the client certificate and the request's body go only to the server that was called. A
// location of another scheme is left to the transfer, which refuses every scheme but https
// before connecting, as it always has.
std::string redirect_refusal(const std::string& called, const std::string& location) {
    const std::optional<Origin> from = origin_of(called);
    const std::optional<Origin> to = origin_of(location);
    if (to && to->scheme != "https") return {};
    if (from && to && *from == *to) return {};
    const std::string refused = "サーバーが別の接続先への転送を求めたため中止しました";
    return to ? refused + "（" + to->text() + "）" : refused;
}

}  // namespace

OrgClient::OrgClient(std::string ca_file) { options_.ca_file = std::move(ca_file); }

OrgClient::OrgClient(OrgClientOptions options) : options_(std::move(options)) {}

std::string OrgClient::certificate_dir() const {
    return options_.certificate_dir.empty() ? default_certificate_dir() : options_.certificate_dir;
}

std::optional<std::vector<std::string>> OrgClient::certificate_organizations() const {
    const ClientCertificate certificate = ClientCertificate::load(certificate_dir());
    if (certificate.state() != ClientCertificate::State::Usable) return std::nullopt;
    return certificate.organizations();
}

HttpResult OrgClient::get(const std::string& url) const { return perform(url, nullptr); }

HttpResult OrgClient::post_json(const std::string& url, const std::string& body) const {
    return perform(url, &body);
}

HttpResult OrgClient::perform(const std::string& url, const std::string* post_body) const {
    const ClientCertificate certificate = ClientCertificate::load(certificate_dir());
    if (certificate.state() == ClientCertificate::State::Unusable)
        return {std::nullopt, kCertificateUnusable, false, certificate.problem()};
    const ClientCertificate* presented =
        certificate.state() == ClientCertificate::State::Usable ? &certificate : nullptr;

    long timeout_ms = kRequestTimeoutMs;
    if (post_body) timeout_ms += static_cast<long>(post_body->size() * 1000 / kBodyBytesPerSecond);
    // One time-out for the request and every redirect it follows.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string target = url;
    const std::string* body = post_body;
    for (long redirects = 0;; ++redirects) {
        const long left = milliseconds_until(deadline);
        if (left <= 0) return {std::nullopt, failure_text(CURLE_OPERATION_TIMEDOUT, ""), false, {}};
        std::string location;
        HttpResult result = transfer(target, body, left, presented, location);
        if (location.empty()) return result;
        if (redirects == kMaxRedirects) {
            return {
                std::nullopt,
                failure_text(
                    CURLE_TOO_MANY_REDIRECTS,
                    ("Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed").c_str()),
                false,
                {}};
        }
        if (const std::string refused = redirect_refusal(url, location); !refused.empty())
            return {std::nullopt, refused, false, {}};
        // As browsers do, and libcurl did: a post redirected by 301, 302 or 303 becomes a get.
        const long status = result.answer->status;
        if (body && (status == 301 || status == 302 || status == 303)) body = nullptr;
        target = std::move(location);
    }
}

HttpResult OrgClient::transfer(const std::string& url, const std::string* post_body,
                               long timeout_ms, const ClientCertificate* presented,
                               std::string& location) const {
    std::string error;
    EasyHandle handle = new_handle(error);
    if (!handle) return {std::nullopt, error, false, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};
    BodySink sink;
    sink.limit = options_.max_answer_bytes;
    TlsWatch watch;

    OptionSetter set(handle.get());
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set_transfer_options(set, url, options_, timeout_ms, &sink, &watch);
    if (presented) present(set, *presented);
    HeaderList headers;
    if (post_body) {
        headers.reset(curl().slist_append(nullptr, "Content-Type: application/json"));
        if (!headers) return {std::nullopt, "curl_slist_append failed", false, {}};
        set(CURLOPT_HTTPHEADER, headers.get());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
        set(CURLOPT_POSTFIELDS, post_body->data());
    }
    if (set.code() != CURLE_OK)
        return {std::nullopt, failure_text(set.code(), error_buffer), false, {}};

    const CURLcode code = curl().easy_perform(handle.get());
    if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
        return {std::nullopt, kAnswerTooLarge, true, {}};
    if (code != CURLE_OK) {
        return {std::nullopt, failure_text(code, error_buffer), false,
                certificate_problem(code, watch, presented != nullptr, certificate_dir())};
    }
    long status = 0;
    curl().easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // Set for an answer of the 3xx kind with a Location, resolved against the URL.
    const char* redirect = nullptr;
    curl().easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &redirect);
    if (redirect) location = redirect;
    return {HttpAnswer{status, std::move(sink.body)}, {}, false, {}};
}

std::string OrgClient::query_value(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size() * 3);
    for (const unsigned char byte : value) {
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                byte == '_' || byte == '~';
        if (unreserved) {
            encoded += static_cast<char>(byte);
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}
