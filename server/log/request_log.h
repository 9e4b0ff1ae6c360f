#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

// The server's log: one line per answered request (time stamp, client address, method, path,
// status, time taken and the CN of the client certificate, "-" when the connection has none,
// then for a 503 of the store its cause, the rest of the line) and free notes about the server
// itself. Every line starts with an RFC 3339 UTC time stamp. Bodies and query values are never
// written, since they carry password hashes and organisation ids.
class RequestLog {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    explicit RequestLog(std::ostream& out, Clock clock = std::chrono::system_clock::now)
        : out_(out), clock_(std::move(clock)) {}

    // client: the address and port the request came from (for a connection through a balancer,
    // the one its PROXY header carried).
    void record(const std::string& client, const std::string& method, const std::string& path,
                int status, std::chrono::steady_clock::duration elapsed,
                const std::string& common_name = {}, const std::string& cause = {});

    // Free text about the server itself (start, stop, failures), one line.
    void note(const std::string& text);

  private:
    void write(const std::string& line);

    std::mutex lock_;
    std::ostream& out_;
    Clock clock_;
};

// The text with every byte outside printable ASCII (and space and %) written as %XX, so a
// request cannot forge or garble log lines.
std::string log_safe(const std::string& text);
