#pragma once

#include <sys/types.h>

#include <string>

// One PostgreSQL server of the tests' own, in a temporary directory: made by initdb, or copied
// from another node by pg_basebackup as its standby. It runs through pg_ctl (as an
// unprivileged user through runuser when the tests run as root), without fsync, on a unix
// socket in its directory and, when asked, on a TCP port of 127.0.0.1. A watcher process of
// its own waits for the test program to go, however it goes, then resumes the node's
// processes should they be stopped, stops it and removes the directory. Throws, saying what
// is missing, when PostgreSQL's server programs are not installed.
class TestPgNode {
  public:
    // A new cluster; config: lines for its configuration (and tcp: it also listens on a free
    // port of 127.0.0.1). Started.
    TestPgNode(const std::string& config, bool tcp);
    // A standby of primary, streaming from it under application_name; started.
    TestPgNode(const TestPgNode& primary, const std::string& application_name,
               const std::string& config);
    ~TestPgNode();
    TestPgNode(const TestPgNode&) = delete;
    TestPgNode& operator=(const TestPgNode&) = delete;

    // Fast shutdown: sessions are ended with a notice that says so.
    void stop();
    void start();
    // Kills every process of the node at once, as a lost machine would.
    void kill_all();
    // Stops every process of the node (SIGSTOP), as a machine that froze; thaw resumes them.
    void freeze();
    void thaw();
    // Makes a standby the primary; returns once it takes writes.
    void promote();

    // Runs SQL as the superuser; what psql printed (unaligned, tuples only). Throws on failure.
    std::string sql(const std::string& database, const std::string& statements) const;

    const std::string& socket_directory() const { return directory_; }
    // The TCP port on 127.0.0.1; its unix socket has the same number (5432 without TCP).
    int port() const { return port_; }

  private:
    void make_directory();
    void start_watcher();
    void write_config(const std::string& config) const;
    pid_t postmaster() const;
    void signal_all(int signal_number) const;
    void run(const std::string& command) const;
    std::string as_owner(const std::string& command) const;
    std::string pg_ctl(const std::string& arguments) const;

    std::string bin_;
    std::string directory_;
    std::string owner_;  // the unprivileged user running the node; empty: this one
    bool tcp_ = false;
    int port_ = 5432;
    std::string config_;
    bool configured_ = false;
    int watcher_pipe_ = -1;
    pid_t watcher_ = -1;
};

// Quotes a text for /bin/sh.
std::string shell_quoted(const std::string& text);
