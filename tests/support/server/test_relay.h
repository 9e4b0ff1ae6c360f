#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A TCP port on 127.0.0.1 that passes connections on to a unix socket (a database server's),
// and can be frozen: then nothing more is passed either way and new connections are accepted
// but never answered, as with a database host that stopped answering. Counts the connections
// accepted while frozen. It can also hold back what the database sends for a while, so every
// answer arrives late while the statements reach the database at once.
class TestRelay {
  public:
    explicit TestRelay(std::string unix_socket);
    ~TestRelay();
    TestRelay(const TestRelay&) = delete;
    TestRelay& operator=(const TestRelay&) = delete;

    int port() const { return port_; }
    void freeze(bool frozen) { frozen_ = frozen; }
    void delay_answers(std::chrono::milliseconds delay) { answer_delay_ms_ = delay.count(); }
    int accepted_while_frozen() const { return accepted_while_frozen_; }
    // The most connections accepted while frozen that were open at one time.
    int most_open_while_frozen() const { return most_open_while_frozen_; }

  private:
    void accept_loop();
    void pass(int client);
    void hold(int client);

    std::string unix_socket_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> frozen_{false};
    std::atomic<long> answer_delay_ms_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_while_frozen_{0};
    std::atomic<int> open_while_frozen_{0};
    std::atomic<int> most_open_while_frozen_{0};
    std::mutex threads_lock_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};
