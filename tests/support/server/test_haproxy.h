#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// haproxy on a free 127.0.0.1 port in front of servers on 127.0.0.1, as deploy/ sets it up: TCP
// mode with TLS passed through, round robin over connections, a connection that cannot reach
// a server sent to another, servers checked by a TCP connect every 200 ms. Stops with the test
// (and when the test process dies). Throws, saying what is missing, when haproxy is not
// installed.
class TestHaproxy {
  public:
    struct Options {
        // Each connection to a server starts with a PROXY protocol version 2 header.
        bool send_proxy = false;
        // Non-empty: one per server, the port of its administration listener, which is checked
        // with GET /health instead of a TCP connect.
        std::vector<int> health_ports;
    };

    TestHaproxy(const std::vector<int>& server_ports, const std::string& directory)
        : TestHaproxy(server_ports, directory, Options{}) {}
    TestHaproxy(const std::vector<int>& server_ports, const std::string& directory,
                Options options);
    ~TestHaproxy();
    TestHaproxy(const TestHaproxy&) = delete;
    TestHaproxy& operator=(const TestHaproxy&) = delete;

    int port() const { return port_; }

  private:
    bool start(const std::vector<int>& server_ports, const std::string& directory);

    Options options_;

    pid_t pid_ = -1;
    int port_ = 0;
};
