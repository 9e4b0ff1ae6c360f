#include "support/server/test_haproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "support/server/loopback_port.h"

namespace {

constexpr const char* haproxy_program = "/usr/sbin/haproxy";

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool accepts(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

TestHaproxy::TestHaproxy(const std::vector<int>& server_ports, const std::string& directory,
                         Options options)
    : options_(std::move(options)) {
    if (access(haproxy_program, X_OK) != 0)
        throw std::runtime_error(
            "haproxy is not installed: the balancer tests run one of their own. Install the "
            "haproxy package (bash scripts/install-deps).");
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start(server_ports, directory)) return;
    throw std::runtime_error("haproxy did not start; see " + directory + "/haproxy.log");
}

bool TestHaproxy::start(const std::vector<int>& server_ports, const std::string& directory) {
    port_ = free_loopback_port();
    const std::string config = directory + "/haproxy.cfg";
    std::ofstream out(config);
    out << "global\n    maxconn 256\n"
        << "defaults\n    mode tcp\n    timeout connect 2s\n    timeout client 30s\n"
        << "    timeout server 30s\n    retries 3\n    option redispatch 1\n"
        << "frontend inventory\n    bind 127.0.0.1:" << port_ << "\n    default_backend servers\n"
        << "backend servers\n    balance roundrobin\n";
    if (!options_.health_ports.empty()) out << "    option httpchk GET /health\n";
    out << "    default-server check inter 200ms fall 1 rise 2"
        << (options_.send_proxy ? " send-proxy-v2" : "") << "\n";
    for (std::size_t i = 0; i < server_ports.size(); ++i) {
        out << "    server s" << i + 1 << " 127.0.0.1:" << server_ports[i];
        if (i < options_.health_ports.size()) out << " check port " << options_.health_ports[i];
        out << "\n";
    }
    out.close();
    const std::string log = directory + "/haproxy.log";
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start haproxy");
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        execl(haproxy_program, "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;  // most likely the port was taken meanwhile
        }
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return false;
}

TestHaproxy::~TestHaproxy() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
}
