#pragma once

#include <sys/types.h>

#include <vector>

// One TCP socket of this machine's IPv4 loopback table (/proc/net/tcp).
struct TcpSocket {
    int local_port = 0;
    int remote_port = 0;
    int state = 0;  // the kernel's number: 1 established, 10 listening
    unsigned long inode = 0;
};

constexpr int tcp_established = 1;
constexpr int tcp_listening = 10;

// Every IPv4 TCP socket of the machine.
std::vector<TcpSocket> tcp_sockets();
// The established connections a process holds, by what they connect to.
std::vector<TcpSocket> tcp_connections_of(pid_t pid);
