#pragma once

#include <chrono>
#include <mutex>
#include <ostream>
#include <string>

// One line per answered request: method, path, status, time taken and the CN of the client
// certificate ("-" when the connection has none), then for a 503 of the store its cause (the
// rest of the line). Bodies and query values are never written, since they carry password
// hashes and organisation ids.
class RequestLog {
  public:
    explicit RequestLog(std::ostream& out) : out_(out) {}

    void record(const std::string& method, const std::string& path, int status,
                std::chrono::steady_clock::duration elapsed, const std::string& common_name = {},
                const std::string& cause = {});

    // Free text about the server itself (start, stop, failures), one line.
    void note(const std::string& text);

  private:
    std::mutex lock_;
    std::ostream& out_;
};

// The text with every byte outside printable ASCII (and space and %) written as %XX, so a
// request cannot forge or garble log lines.
std::string log_safe(const std::string& text);
