#include "support/server/test_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace {

constexpr int tick_ms = 50;

bool readable(int fd) {
    pollfd descriptor{fd, POLLIN, 0};
    return poll(&descriptor, 1, tick_ms) > 0;
}

}  // namespace

TestRelay::TestRelay(std::string unix_socket) : unix_socket_(std::move(unix_socket)) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen for the relay");
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestRelay::~TestRelay() {
    stopping_ = true;
    acceptor_.join();
    close(listener_);
    std::lock_guard<std::mutex> guard(threads_lock_);
    for (std::thread& thread : threads_) thread.join();
}

void TestRelay::accept_loop() {
    while (!stopping_) {
        if (!readable(listener_)) continue;
        const int client = accept(listener_, nullptr, nullptr);
        if (client < 0) continue;
        std::lock_guard<std::mutex> guard(threads_lock_);
        if (frozen_)
            threads_.emplace_back([this, client] { hold(client); });
        else
            threads_.emplace_back([this, client] { pass(client); });
    }
}

void TestRelay::hold(int client) {
    ++accepted_while_frozen_;
    const int open = ++open_while_frozen_;
    int most = most_open_while_frozen_;
    while (open > most && !most_open_while_frozen_.compare_exchange_weak(most, open)) {
    }
    char buffer[4096];
    while (!stopping_) {
        if (!readable(client)) continue;
        if (read(client, buffer, sizeof buffer) <= 0) break;  // read and never answered
    }
    --open_while_frozen_;
    close(client);
}

void TestRelay::pass(int client) {
    const int server = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, unix_socket_.c_str(), sizeof address.sun_path - 1);
    if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(server);
        close(client);
        return;
    }
    char buffer[16384];
    while (!stopping_) {
        if (frozen_) {
            poll(nullptr, 0, tick_ms);
            continue;
        }
        pollfd both[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(both, 2, tick_ms) <= 0) continue;
        bool closed = false;
        for (int i = 0; i < 2 && !closed; ++i) {
            if (both[i].revents == 0) continue;
            const ssize_t n = read(both[i].fd, buffer, sizeof buffer);
            if (n > 0 && i == 1 && answer_delay_ms_ > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(answer_delay_ms_.load()));
            if (n <= 0 || write(both[1 - i].fd, buffer, n) != n) closed = true;
        }
        if (closed) break;
    }
    close(server);
    close(client);
}
