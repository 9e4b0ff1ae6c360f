#include "support/server/test_postgres.h"

TestPostgres& TestPostgres::instance() {
    static TestPostgres cluster;
    return cluster;
}

std::string TestPostgres::new_database(const std::string& encoding) {
    const std::string name = "store" + std::to_string(++databases_);
    sql("postgres", "CREATE DATABASE " + name + " ENCODING '" + encoding +
                        "' TEMPLATE template0 STRATEGY FILE_COPY");
    return name;
}

std::string uri_host(const std::string& path) {
    std::string host;
    for (const char c : path) {
        if (c == '/')
            host += "%2F";
        else
            host += c;
    }
    return host;
}

std::string TestPostgres::uri(const std::string& database, const std::string& user) const {
    return "postgresql://" + user + "@" + uri_host(socket_directory()) + "/" + database;
}
