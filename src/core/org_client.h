#pragma once

#include <optional>
#include <string>

// The organisation server's base URL built into the program, ending in "/".
std::string default_server_url();

// Where the organisation server is and which CA vouches for it. An empty ca_file means the
// system's trusted certificates; tests name their own CA here.
struct ServerSettings {
    std::string base_url = default_server_url();
    std::string ca_file;
};

// The final answer of a request, after redirects.
struct HttpAnswer {
    long status = 0;
    std::string body;
};

// An answer, or the text of the transport failure that prevented one.
struct HttpResult {
    std::optional<HttpAnswer> answer;
    std::string error;
};

// The blocking HTTPS calls both stores make. Every call uses a new handle, so nothing (cookies,
// connections) carries over; the peer's certificate and host name are always verified.
class OrgClient {
public:
    explicit OrgClient(std::string ca_file = {});

    HttpResult get(const std::string& url) const;
    HttpResult post_json(const std::string& url, const std::string& body) const;

    // The value percent-encoded for a query string (UTF-8 bytes, everything but unreserved
    // characters escaped).
    static std::string query_value(const std::string& value);

private:
    std::string ca_file_;
};
