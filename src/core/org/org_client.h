#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class ClientCertificate;

// The organisation server's base URL built into the program, ending in "/".
std::string default_server_url();
// The CA file built into the program: empty, the system's trusted certificates.
std::string default_ca_file();

// Where the organisation server is and which CA vouches for it. An empty ca_file means the
// system's trusted certificates; tests name their own CA here.
struct ServerSettings {
    std::string base_url = default_server_url();
    std::string ca_file = default_ca_file();
};

// The largest answer body the program keeps in memory.
constexpr std::size_t kMaxAnswerBytes = std::size_t{512} << 20;
// The {e} of an answer refused for its size.
extern const char* const kAnswerTooLarge;

// How an OrgClient reaches the server. The defaults are the program's own; tests change them.
struct OrgClientOptions {
    // Empty: the system's trusted certificates.
    std::string ca_file;
    // The folder of client.crt and client.key; empty: default_certificate_dir().
    std::string certificate_dir;
    std::size_t max_answer_bytes = kMaxAnswerBytes;
};

// The final answer of a request, after redirects.
struct HttpAnswer {
    long status = 0;
    std::string body;
};

// An answer, or the text of the failure that prevented one.
struct HttpResult {
    std::optional<HttpAnswer> answer;
    // The failure's text, shown as {e}.
    std::string error;
    // The answer was bigger than the client keeps; error says so.
    bool too_large = false;
    // When the client certificate is the cause (none where the server asks for one, refused by
    // the server, or unusable): the console line that names it.
    std::string certificate_problem;
};

// The blocking HTTPS calls both stores make. Every call uses a new handle, so nothing (cookies,
// connections) carries over; the peer's certificate and host name are always verified. When this
// machine has a client certificate, every call presents it; one that cannot be used fails the
// call before anything is sent. Redirects are followed (at most 10) only within the origin of
// the URL called (scheme, host and port): one elsewhere fails the call, and nothing is sent
// there.
class OrgClient {
  public:
    explicit OrgClient(std::string ca_file = {});
    explicit OrgClient(OrgClientOptions options);

    HttpResult get(const std::string& url) const;
    HttpResult post_json(const std::string& url, const std::string& body) const;

    // The organisations (subject O values) of this machine's client certificate; nullopt when
    // it has none, or none it can use.
    std::optional<std::vector<std::string>> certificate_organizations() const;
    std::string certificate_dir() const;

    // The value percent-encoded for a query string (UTF-8 bytes, everything but unreserved
    // characters escaped).
    static std::string query_value(const std::string& value);

  private:
    HttpResult perform(const std::string& url, const std::string* post_body) const;
    // One request and its answer, without following a redirect; `location` is where the answer
    // redirects to, or "". `presented`: the certificate to present, or null.
    HttpResult transfer(const std::string& url, const std::string* post_body, long timeout_ms,
                        const ClientCertificate* presented, std::string& location) const;

    OrgClientOptions options_;
};
