#pragma once

#include <sys/types.h>

#include <string>

// A throwaway PostgreSQL cluster for one test program: made by initdb in a temporary directory
// the first time a test asks for it and run by pg_ctl (as an unprivileged user through runuser
// when the tests run as root), on a unix socket in that directory only, without fsync. It is
// stopped and removed when the program ends, and also when it dies: a watcher process of its
// own waits for the program to go. Throws, saying what is missing, when PostgreSQL's server
// programs are not installed.
class TestPostgres {
  public:
    static TestPostgres& instance();
    ~TestPostgres();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    // A new, empty database (UTF8 unless asked otherwise); its name.
    std::string new_database(const std::string& encoding = "UTF8");
    // The URI the server takes for a database, connecting as user over the socket.
    std::string uri(const std::string& database, const std::string& user = "postgres") const;
    // Runs SQL as the superuser; what psql printed (unaligned, tuples only). Throws on failure.
    std::string sql(const std::string& database, const std::string& statements) const;

    // Stops the cluster (fast shutdown: sessions are ended) and starts it again.
    void stop();
    void start();

    const std::string& socket_directory() const { return directory_; }

  private:
    TestPostgres();
    void run(const std::string& command) const;
    std::string as_owner(const std::string& command) const;

    std::string bin_;
    std::string directory_;
    std::string owner_;  // the unprivileged user running the cluster; empty: this one
    int watcher_pipe_ = -1;
    pid_t watcher_ = -1;
    int databases_ = 0;
};
