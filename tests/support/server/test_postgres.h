#pragma once

#include <string>

#include "support/server/test_pg_node.h"

// A throwaway PostgreSQL cluster for one test program: made the first time a test asks for it,
// on a unix socket in its directory only, without fsync or synchronous commits, and removed
// when the program ends, also when it dies (a TestPgNode).
class TestPostgres {
  public:
    static TestPostgres& instance();
    TestPostgres(const TestPostgres&) = delete;
    TestPostgres& operator=(const TestPostgres&) = delete;

    // A new, empty database (UTF8 unless asked otherwise); its name.
    std::string new_database(const std::string& encoding = "UTF8");
    // The URI the server takes for a database, connecting as user over the socket.
    std::string uri(const std::string& database, const std::string& user = "postgres") const;
    // Runs SQL as the superuser; what psql printed (unaligned, tuples only). Throws on failure.
    std::string sql(const std::string& database, const std::string& statements) const {
        return node_.sql(database, statements);
    }

    // Stops the cluster (fast shutdown: sessions are ended) and starts it again.
    void stop() { node_.stop(); }
    void start() { node_.start(); }

    const std::string& socket_directory() const { return node_.socket_directory(); }

  private:
    TestPostgres() : node_("synchronous_commit = off\n", false) {}

    TestPgNode node_;
    int databases_ = 0;
};

// A path as the host part of a URI.
std::string uri_host(const std::string& path);
