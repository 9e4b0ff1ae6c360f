#include "org_client.h"

#include <memory>
#include <utility>

#include "curl_library.h"

#ifndef INVENTORY_SERVER_URL
#define INVENTORY_SERVER_URL "https://localhost:8443/inventory/"
#endif

std::string default_server_url() {
    std::string url = INVENTORY_SERVER_URL;
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

namespace {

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

size_t append_body(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::string failure_text(CURLcode code, const char* detail) {
    std::string text = curl().easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    return text;
}

// The options every request shares: verified HTTPS only, bounded waits, redirects followed,
// no signals (the calls may run off the main thread) and no cookie engine.
CURLcode set_common_options(CURL* handle, const std::string& url, const std::string& ca_file,
                            std::string* body, char* error_buffer) {
    CURLcode code = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (code == CURLE_OK) code = curl().easy_setopt(handle, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) set(CURLOPT_CAINFO, ca_file.c_str());
    set(CURLOPT_CONNECTTIMEOUT, 10L);
    set(CURLOPT_TIMEOUT, 30L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_WRITEFUNCTION, &append_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(body));
    return code;
}

HttpResult perform(CURL* handle, std::string& body, const char* error_buffer) {
    const CURLcode code = curl().easy_perform(handle);
    if (code != CURLE_OK) return {std::nullopt, failure_text(code, error_buffer)};
    long status = 0;
    curl().easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return {HttpAnswer{status, std::move(body)}, {}};
}

}  // namespace

OrgClient::OrgClient(std::string ca_file) : ca_file_(std::move(ca_file)) {}

HttpResult OrgClient::get(const std::string& url) const {
    std::string error;
    EasyHandle handle = new_handle(error);
    if (!handle) return {std::nullopt, error};
    std::string body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    const CURLcode code = set_common_options(handle.get(), url, ca_file_, &body, error_buffer);
    if (code != CURLE_OK) return {std::nullopt, failure_text(code, error_buffer)};
    return perform(handle.get(), body, error_buffer);
}

HttpResult OrgClient::post_json(const std::string& url, const std::string& request_body) const {
    std::string error;
    EasyHandle handle = new_handle(error);
    if (!handle) return {std::nullopt, error};
    std::string body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    CURLcode code = set_common_options(handle.get(), url, ca_file_, &body, error_buffer);
    HeaderList headers(curl().slist_append(nullptr, "Content-Type: application/json"));
    if (!headers) return {std::nullopt, "curl_slist_append failed"};
    if (code == CURLE_OK)
        code = curl().easy_setopt(handle.get(), CURLOPT_HTTPHEADER, headers.get());
    if (code == CURLE_OK)
        code = curl().easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                                  static_cast<curl_off_t>(request_body.size()));
    if (code == CURLE_OK)
        code = curl().easy_setopt(handle.get(), CURLOPT_POSTFIELDS, request_body.data());
    if (code != CURLE_OK) return {std::nullopt, failure_text(code, error_buffer)};
    return perform(handle.get(), body, error_buffer);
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
