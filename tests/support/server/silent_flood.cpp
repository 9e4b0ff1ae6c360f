#include "support/server/silent_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

SilentFlood::SilentFlood(int port, const std::vector<std::string>& sources, int per_source)
    : port_(port), epoll_(epoll_create1(0)) {
    for (const std::string& source : sources)
        for (int i = 0; i < per_source; ++i) open_from(source);
    thread_ = std::thread([this] { run(); });
}

SilentFlood::~SilentFlood() {
    done_ = true;
    thread_.join();
    for (const auto& [socket, source] : sources_) ::close(socket);
    ::close(epoll_);
}

void SilentFlood::open_from(const std::string& source) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (socket < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port_));
    inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
    ::connect(socket, reinterpret_cast<sockaddr*>(&server), sizeof server);
    // Readable or hung up: the server has closed it (it never answers a silent one).
    epoll_event watched{};
    watched.events = EPOLLRDHUP | EPOLLIN;
    watched.data.fd = socket;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, socket, &watched);
    sources_[socket] = source;
}

void SilentFlood::run() {
    epoll_event events[256];
    while (!done_) {
        const int ready = epoll_wait(epoll_, events, 256, 50);
        for (int i = 0; i < ready; ++i) {
            const int socket = events[i].data.fd;
            const std::string source = sources_[socket];
            sources_.erase(socket);
            ::close(socket);
            open_from(source);
            ++reopened_;
        }
    }
}
