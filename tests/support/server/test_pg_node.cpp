#include "support/server/test_pg_node.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/server/loopback_port.h"

namespace {

std::string output_of(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    if (pclose(pipe) != 0) throw std::runtime_error("failed: " + command + "\n" + out);
    return out;
}

// Where initdb and pg_ctl live: Debian keeps them off PATH, under the version's directory.
std::string server_programs() {
    std::vector<std::string> candidates;
    try {
        std::string bindir = output_of("pg_config --bindir 2>/dev/null");
        while (!bindir.empty() && bindir.back() == '\n') bindir.pop_back();
        candidates.push_back(bindir);
    } catch (const std::exception&) {
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec))
        candidates.push_back(entry.path().string() + "/bin");
    for (const std::string& dir : candidates)
        if (!dir.empty() && access((dir + "/initdb").c_str(), X_OK) == 0 &&
            access((dir + "/pg_ctl").c_str(), X_OK) == 0)
            return dir;
    throw std::runtime_error(
        "PostgreSQL's server programs (initdb, pg_ctl) are not installed: the store tests run "
        "a PostgreSQL cluster of their own. Install the postgresql package (bash "
        "scripts/install-deps).");
}

// Whether a process of the group still runs; one that is gone but not yet reaped does not.
bool group_alive(pid_t group) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "stat");
        std::string stat;
        if (!std::getline(in, stat)) continue;
        // pid (comm) state ppid pgrp: comm may hold spaces, so read after its last ')'.
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        long parent = 0;
        long process_group = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &process_group) ==
                3 &&
            process_group == group && state != 'Z')
            return true;
    }
    return false;
}

}  // namespace

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TestPgNode::TestPgNode(const std::string& config, bool tcp)
    : bin_(server_programs()), tcp_(tcp), config_(config) {
    make_directory();
    start_watcher();
    run(as_owner(shell_quoted(bin_ + "/initdb") + " -N -D " + shell_quoted(directory_ + "/data") +
                 " -U postgres -E UTF8 --no-locale -A trust") +
        " >" + shell_quoted(directory_ + "/initdb.log") + " 2>&1");
    // A role with a password, for connecting as a deployment does; replication for standbys.
    std::ofstream(directory_ + "/data/pg_hba.conf")
        << "local all inventory_pw scram-sha-256\nlocal all all trust\n"
        << "local replication all trust\nhost all all 127.0.0.1/32 trust\n"
        << "host replication all 127.0.0.1/32 trust\n";
    start();
}

TestPgNode::TestPgNode(const TestPgNode& primary, const std::string& application_name,
                       const std::string& config)
    : bin_(primary.bin_), tcp_(primary.tcp_), config_(config) {
    make_directory();
    start_watcher();
    run(as_owner(shell_quoted(bin_ + "/pg_basebackup") + " -D " +
                 shell_quoted(directory_ + "/data") + " -h " + shell_quoted(primary.directory_) +
                 " -p " + std::to_string(primary.port_) +
                 " -U postgres -X stream -c fast --no-sync") +
        " >" + shell_quoted(directory_ + "/basebackup.log") + " 2>&1");
    std::ofstream(directory_ + "/data/standby.signal");
    config_ += "primary_conninfo = 'host=" + primary.directory_ +
               " port=" + std::to_string(primary.port_) +
               " user=postgres application_name=" + application_name + "'\n";
    run("chown --reference=" + shell_quoted(directory_ + "/data/PG_VERSION") + " " +
        shell_quoted(directory_ + "/data/standby.signal"));
    start();
}

TestPgNode::~TestPgNode() {
    // The watcher stops the node and removes the directory once the pipe closes.
    close(watcher_pipe_);
    int status = 0;
    waitpid(watcher_, &status, 0);
}

void TestPgNode::make_directory() {
    std::string pattern = "/tmp/inventory-pg-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for PostgreSQL");
    directory_ = pattern;
    if (geteuid() == 0) {
        // PostgreSQL refuses to run as root.
        owner_ = getpwnam("postgres") != nullptr ? "postgres" : "nobody";
        const passwd* user = getpwnam(owner_.c_str());
        if (user == nullptr || chown(directory_.c_str(), user->pw_uid, user->pw_gid) != 0)
            throw std::runtime_error("cannot give " + directory_ + " to " + owner_);
    }
}

void TestPgNode::start_watcher() {
    // Its standard input is a pipe that only this process writes to, so it reads the end of
    // it when this process is gone, however it went. A stopped postmaster cannot stop.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const std::string pid_file = shell_quoted(directory_ + "/data/postmaster.pid");
    const std::string cleanup = "cat >/dev/null; [ -f " + pid_file +
                                " ] && kill -s CONT -- -$(head -1 " + pid_file + ") 2>/dev/null; " +
                                pg_ctl("stop -m immediate") + " >/dev/null 2>&1; rm -rf " +
                                shell_quoted(directory_);
    watcher_ = fork();
    if (watcher_ < 0) throw std::runtime_error("cannot start the watcher");
    if (watcher_ == 0) {
        setsid();  // not killed with the test's process group
        dup2(ends[0], STDIN_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl("/bin/sh", "sh", "-c", cleanup.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ends[0]);
    watcher_pipe_ = ends[1];
}

std::string TestPgNode::as_owner(const std::string& command) const {
    // From "/": the owner may not enter the test's working directory.
    if (owner_.empty()) return "cd / && " + command;
    return "cd / && runuser -u " + owner_ + " -- " + command;
}

std::string TestPgNode::pg_ctl(const std::string& arguments) const {
    return as_owner(shell_quoted(bin_ + "/pg_ctl") + " -D " + shell_quoted(directory_ + "/data") +
                    " " + arguments);
}

void TestPgNode::run(const std::string& command) const {
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::string log;
        for (const char* name : {"/server.log", "/basebackup.log", "/initdb.log"}) {
            std::ifstream in(directory_ + name);
            for (std::string line; std::getline(in, line);) log += line + "\n";
        }
        throw std::runtime_error("failed: " + command + "\n" + log);
    }
}

void TestPgNode::write_config(const std::string& config) const {
    std::ofstream(directory_ + "/data/postgresql.auto.conf")
        << "listen_addresses = '" << (tcp_ ? "127.0.0.1" : "") << "'\n"
        << "port = " << port_ << "\n"
        << "unix_socket_directories = '" << directory_ << "'\n"
        << "fsync = off\nfull_page_writes = off\n"
        << "shared_buffers = 16MB\nmax_connections = 60\n"
        << config;
}

void TestPgNode::start() {
    // Another program may take the port between its choice and the start: then another one.
    // The configuration is written once, so what ALTER SYSTEM changed stays.
    for (int attempt = 0;; ++attempt) {
        if (!configured_ || (tcp_ && attempt > 0)) {
            if (tcp_) port_ = free_loopback_port();
            write_config(config_);
            configured_ = true;
        }
        try {
            run(pg_ctl("-l " + shell_quoted(directory_ + "/server.log") + " -w -t 60 start") +
                " >/dev/null");
            return;
        } catch (const std::exception&) {
            if (!tcp_ || attempt == 4) throw;
        }
    }
}

void TestPgNode::stop() { run(pg_ctl("-w -t 60 -m fast stop") + " >/dev/null"); }

void TestPgNode::promote() { run(pg_ctl("-w -t 60 promote") + " >/dev/null"); }

pid_t TestPgNode::postmaster() const {
    std::ifstream in(directory_ + "/data/postmaster.pid");
    pid_t pid = 0;
    in >> pid;
    if (pid <= 0) throw std::runtime_error("the node in " + directory_ + " is not running");
    return pid;
}

// pg_ctl starts the postmaster as the leader of a process group of its own, which its
// children share.
void TestPgNode::signal_all(int signal_number) const {
    if (kill(-postmaster(), signal_number) != 0)
        throw std::runtime_error("cannot signal the node in " + directory_);
}

void TestPgNode::kill_all() {
    const pid_t group = postmaster();
    signal_all(SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (group_alive(group)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the node in " + directory_ + " does not go");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::filesystem::remove(directory_ + "/data/postmaster.pid");
}

void TestPgNode::freeze() { signal_all(SIGSTOP); }

void TestPgNode::thaw() { signal_all(SIGCONT); }

std::string TestPgNode::sql(const std::string& database, const std::string& statements) const {
    return output_of(shell_quoted(bin_ + "/psql") + " -X -q -A -t -v ON_ERROR_STOP=1 -h " +
                     shell_quoted(directory_) + " -p " + std::to_string(port_) +
                     " -U postgres -d " + shell_quoted(database) + " -c " +
                     shell_quoted(statements) + " 2>&1");
}
