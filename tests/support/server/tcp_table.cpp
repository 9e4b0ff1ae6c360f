#include "support/server/tcp_table.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

std::vector<TcpSocket> tcp_sockets() {
    std::vector<TcpSocket> sockets;
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        unsigned local_port = 0;
        unsigned remote_port = 0;
        unsigned state = 0;
        unsigned long inode = 0;
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%x %x %*x:%*x %*x:%*x %*x %*d %*d %lu",
                        &local_port, &remote_port, &state, &inode) == 4)
            sockets.push_back({static_cast<int>(local_port), static_cast<int>(remote_port),
                               static_cast<int>(state), inode});
    }
    return sockets;
}

std::vector<TcpSocket> tcp_connections_of(pid_t pid) {
    std::set<unsigned long> inodes;
    std::error_code ec;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        unsigned long inode = 0;
        if (std::sscanf(target.c_str(), "socket:[%lu]", &inode) == 1) inodes.insert(inode);
    }
    std::vector<TcpSocket> held;
    for (const TcpSocket& socket : tcp_sockets())
        if (socket.state == tcp_established && inodes.count(socket.inode) != 0)
            held.push_back(socket);
    return held;
}
