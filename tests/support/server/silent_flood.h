#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// TCP connections to 127.0.0.1:port from the given local addresses (any 127.x.y.z is this
// machine), that never send a byte, each opened again as soon as the server closes it: the
// flood that keeps a server's connection slots full. Runs on a thread of its own while it lives;
// the soak uses it too. Raise the open file limit first: it holds a socket per connection.
class SilentFlood {
  public:
    SilentFlood(int port, const std::vector<std::string>& sources, int per_source);
    ~SilentFlood();
    SilentFlood(const SilentFlood&) = delete;
    SilentFlood& operator=(const SilentFlood&) = delete;

    // Connections the server closed, each opened again.
    std::size_t reopened() const { return reopened_; }

  private:
    void open_from(const std::string& source);
    void run();

    int port_;
    int epoll_;
    std::unordered_map<int, std::string> sources_;  // by socket; only the thread changes it
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> reopened_{0};
    std::thread thread_;
};
