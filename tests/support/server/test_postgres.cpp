#include "support/server/test_postgres.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

std::string shell_quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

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

}  // namespace

TestPostgres& TestPostgres::instance() {
    static TestPostgres cluster;
    return cluster;
}

TestPostgres::TestPostgres() : bin_(server_programs()) {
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

    // The watcher: its standard input is a pipe that only this process writes to, so it reads
    // the end of it when this process is gone, however it went.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const std::string cleanup =
        "cat >/dev/null; " +
        as_owner(shell_quoted(bin_ + "/pg_ctl") + " -D " + shell_quoted(directory_ + "/data") +
                 " stop -m immediate") +
        " >/dev/null 2>&1; rm -rf " + shell_quoted(directory_);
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

    run(as_owner(shell_quoted(bin_ + "/initdb") + " -N -D " + shell_quoted(directory_ + "/data") +
                 " -U postgres -E UTF8 --no-locale -A trust") +
        " >" + shell_quoted(directory_ + "/initdb.log") + " 2>&1");
    // A role with a password, for connecting as a deployment does.
    std::ofstream(directory_ + "/data/pg_hba.conf")
        << "local all inventory_pw scram-sha-256\nlocal all all trust\n";
    std::ofstream(directory_ + "/data/postgresql.auto.conf")
        << "listen_addresses = ''\n"
        << "unix_socket_directories = '" << directory_ << "'\n"
        << "fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"
        << "shared_buffers = 16MB\nmax_connections = 60\n";
    start();
}

TestPostgres::~TestPostgres() {
    // The watcher stops the cluster and removes the directory once the pipe closes.
    close(watcher_pipe_);
    int status = 0;
    waitpid(watcher_, &status, 0);
}

std::string TestPostgres::as_owner(const std::string& command) const {
    // From "/": the owner may not enter the test's working directory.
    if (owner_.empty()) return "cd / && " + command;
    return "cd / && runuser -u " + owner_ + " -- " + command;
}

void TestPostgres::run(const std::string& command) const {
    const int status = std::system(command.c_str());
    if (status != 0) {
        std::string log;
        std::ifstream in(directory_ + "/server.log");
        for (std::string line; std::getline(in, line);) log += line + "\n";
        throw std::runtime_error("failed: " + command + "\n" + log);
    }
}

void TestPostgres::start() {
    run(as_owner(shell_quoted(bin_ + "/pg_ctl") + " -D " + shell_quoted(directory_ + "/data") +
                 " -l " + shell_quoted(directory_ + "/server.log") + " -w -t 60 start") +
        " >/dev/null");
}

void TestPostgres::stop() {
    run(as_owner(shell_quoted(bin_ + "/pg_ctl") + " -D " + shell_quoted(directory_ + "/data") +
                 " -w -t 60 -m fast stop") +
        " >/dev/null");
}

std::string TestPostgres::new_database(const std::string& encoding) {
    const std::string name = "store" + std::to_string(++databases_);
    sql("postgres", "CREATE DATABASE " + name + " ENCODING '" + encoding +
                        "' TEMPLATE template0 STRATEGY FILE_COPY");
    return name;
}

std::string TestPostgres::uri(const std::string& database, const std::string& user) const {
    std::string host;
    for (const char c : directory_) {
        if (c == '/')
            host += "%2F";
        else
            host += c;
    }
    return "postgresql://" + user + "@" + host + "/" + database;
}

std::string TestPostgres::sql(const std::string& database, const std::string& statements) const {
    return output_of(shell_quoted(bin_ + "/psql") + " -X -q -A -t -v ON_ERROR_STOP=1 -h " +
                     shell_quoted(directory_) + " -U postgres -d " + shell_quoted(database) +
                     " -c " + shell_quoted(statements) + " 2>&1");
}
