#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/json/json_reader.h"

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

// How a GET's answer may come.
enum class AnswerCoding {
    // As the server holds it: the request asks for no content coding.
    identity,
    // Compressed in any coding this libcurl decodes (the request's Accept-Encoding lists them),
    // handed on decoded; the answer limit counts the decoded bytes.
    any,
};

// Reads the body of a 200 answer while it arrives, on a thread of its own, so that reading it
// overlaps receiving it.
class AnswerReader {
  public:
    virtual ~AnswerReader() = default;

    // Called once for a 200 answer, also for an empty one: its body, decoded, as it arrives.
    // When the transfer fails part-way, the text ends where the bytes stopped.
    virtual void read(ArrivingText& body) = 0;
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

    HttpResult get(const std::string& url, AnswerCoding coding = AnswerCoding::identity) const;
    // A GET whose 200 answer goes to the reader as it arrives (the result's answer then has no
    // body); what the reader made counts only when the result has an answer of status 200. Any
    // other answer's body is in the result, as get() gives it.
    HttpResult get_read(const std::string& url, AnswerCoding coding, AnswerReader& reader) const;
    HttpResult post_json(const std::string& url, const std::string& body) const;

    // The organisations (subject O values) of this machine's client certificate; nullopt when
    // it has none, or none it can use.
    std::optional<std::vector<std::string>> certificate_organizations() const;
    std::string certificate_dir() const;

    // The value percent-encoded for a query string (UTF-8 bytes, everything but unreserved
    // characters escaped).
    static std::string query_value(const std::string& value);

  private:
    HttpResult perform(const std::string& url, const std::string* post_body, AnswerCoding coding,
                       AnswerReader* reader) const;
    // One request and its answer, without following a redirect; `location` is where the answer
    // redirects to, or "". `presented`: the certificate to present, or null.
    HttpResult transfer(const std::string& url, const std::string* post_body, long timeout_ms,
                        const ClientCertificate* presented, AnswerCoding coding,
                        AnswerReader* reader, std::string& location) const;

    OrgClientOptions options_;
};
