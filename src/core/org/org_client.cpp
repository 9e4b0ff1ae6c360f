#include "core/org/org_client.h"

#include <openssl/ssl.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>

#include "core/org/arriving_answer.h"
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

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// What becomes of an answer's body as it arrives: kept whole for the result or, for a 200 answer
// when there is a reader, handed to it on a thread of its own. Either way the decoded bytes count
// against the limit, and an answer past it ends the transfer and gives its memory back.
class BodyReceiver {
  public:
    BodyReceiver(CURL* handle, std::size_t limit, AnswerReader* reader)
        : handle_(handle), limit_(limit), reader_(reader) {}
    ~BodyReceiver() { stop_reader(); }
    BodyReceiver(const BodyReceiver&) = delete;
    BodyReceiver& operator=(const BodyReceiver&) = delete;

    static size_t on_header(char* data, size_t size, size_t count, void* user) {
        static_cast<BodyReceiver*>(user)->header(std::string_view(data, size * count));
        return size * count;
    }
    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        return static_cast<BodyReceiver*>(user)->receive(data, size * count);
    }

    bool too_large() const { return too_large_; }
    // After the transfer: the reader has seen the end and is done, and what it or a callback
    // threw is thrown here. A 200 answer of a complete transfer that brought no bytes is read
    // as an empty one.
    void end_reading(bool complete, long status) {
        if (!arriving_ && reader_ && complete && status == 200 && !failure_) {
            ArrivingAnswer empty(0, true);
            empty.finish();
            reader_->read(empty);
        }
        stop_reader();
        if (failure_) std::rethrow_exception(failure_);
        if (reader_failure_) std::rethrow_exception(reader_failure_);
    }
    std::string take_body() { return std::move(body_); }

  private:
    // A status line starts each answer (one per redirect); its headers say how it is coded.
    void header(std::string_view line) {
        if (line.compare(0, 5, "HTTP/") == 0) {
            coded_ = false;
            return;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        if (!same_letters(trimmed(line.substr(0, colon)), "Content-Encoding")) return;
        const std::string_view coding = trimmed(line.substr(colon + 1));
        coded_ = !coding.empty() && !same_letters(coding, "identity");
    }

    size_t receive(const char* data, size_t bytes) {
        if (bytes == 0) return 0;
        try {
            if (bytes > limit_ - received_) {
                too_large_ = true;
                std::string().swap(body_);
                return 0;  // anything but `bytes` ends the transfer
            }
            const bool first = received_ == 0;
            received_ += bytes;
            if (first && reader_ && status() == 200) start_reader();
            if (arriving_) return arriving_->append(data, bytes) ? bytes : 0;
            if (first) reserve_declared();
            body_.append(data, bytes);
            return bytes;
        } catch (...) {
            // Nothing may pass through libcurl: it ends the transfer and is thrown afterwards.
            failure_ = std::current_exception();
            return 0;
        }
    }

    long status() const {
        long status = 0;
        curl().easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    // The length the answer declares, when its bytes are those it arrives with (not decoded);
    // otherwise -1.
    curl_off_t declared_length() const {
        curl_off_t declared = -1;
        if (coded_ ||
            curl().easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared) != CURLE_OK)
            return -1;
        return declared;
    }

    // A body of declared length grows without being copied over and over.
    void reserve_declared() {
        const curl_off_t declared = declared_length();
        if (declared > 0 && static_cast<std::size_t>(declared) <= limit_)
            body_.reserve(static_cast<std::size_t>(declared));
    }

    void start_reader() {
        const curl_off_t declared = declared_length();
        const bool exact = declared >= 0 && static_cast<std::size_t>(declared) <= limit_;
        arriving_ = std::make_unique<ArrivingAnswer>(
            exact ? static_cast<std::size_t>(declared) : limit_, exact);
        if (!arriving_->usable()) throw std::bad_alloc();
        thread_ = std::thread([this] {
            try {
                reader_->read(*arriving_);
            } catch (...) {
                reader_failure_ = std::current_exception();
            }
        });
    }

    void stop_reader() {
        if (!arriving_) return;
        arriving_->finish();
        if (thread_.joinable()) thread_.join();
    }

    CURL* handle_;
    std::size_t limit_;
    AnswerReader* reader_;
    std::size_t received_ = 0;  // decoded bytes of every answer so far
    bool too_large_ = false;
    bool coded_ = false;  // the answer arriving declared a content coding
    std::string body_;
    std::unique_ptr<ArrivingAnswer> arriving_;
    std::thread thread_;
    std::exception_ptr failure_;         // thrown in a callback
    std::exception_ptr reader_failure_;  // thrown by the reader, on its thread
};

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
                          const OrgClientOptions& options, long timeout_ms, BodyReceiver* receiver,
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
    set(CURLOPT_HEADERFUNCTION, &BodyReceiver::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(receiver));
    set(CURLOPT_WRITEFUNCTION, &BodyReceiver::on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(receiver));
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

HttpResult OrgClient::get(const std::string& url, AnswerCoding coding) const {
    return perform(url, nullptr, coding, nullptr);
}

HttpResult OrgClient::get_read(const std::string& url, AnswerCoding coding,
                               AnswerReader& reader) const {
    return perform(url, nullptr, coding, &reader);
}

HttpResult OrgClient::post_json(const std::string& url, const std::string& body) const {
    return perform(url, &body, AnswerCoding::identity, nullptr);
}

HttpResult OrgClient::perform(const std::string& url, const std::string* post_body,
                              AnswerCoding coding, AnswerReader* reader) const {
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
        HttpResult result = transfer(target, body, left, presented, coding, reader, location);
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
                               AnswerCoding coding, AnswerReader* reader,
                               std::string& location) const {
    std::string error;
    EasyHandle handle = new_handle(error);
    if (!handle) return {std::nullopt, error, false, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};
    BodyReceiver receiver(handle.get(), options_.max_answer_bytes, reader);
    TlsWatch watch;

    OptionSetter set(handle.get());
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set_transfer_options(set, url, options_, timeout_ms, &receiver, &watch);
    // The encodings this libcurl was built to decode, and it decodes them.
    if (coding == AnswerCoding::any) set(CURLOPT_ACCEPT_ENCODING, "");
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
    long status = 0;
    curl().easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    receiver.end_reading(code == CURLE_OK, status);
    if (receiver.too_large() || code == CURLE_FILESIZE_EXCEEDED)
        return {std::nullopt, kAnswerTooLarge, true, {}};
    if (code != CURLE_OK) {
        return {std::nullopt, failure_text(code, error_buffer), false,
                certificate_problem(code, watch, presented != nullptr, certificate_dir())};
    }
    // Set for an answer of the 3xx kind with a Location, resolved against the URL.
    const char* redirect = nullptr;
    curl().easy_getinfo(handle.get(), CURLINFO_REDIRECT_URL, &redirect);
    if (redirect) location = redirect;
    return {HttpAnswer{status, receiver.take_body()}, {}, false, {}};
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
