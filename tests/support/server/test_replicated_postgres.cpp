#include "support/server/test_replicated_postgres.h"

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

void wait_for(const TestPgNode& node, const std::string& query, const std::string& answer) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (node.sql("postgres", query) != answer) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("replication did not start: " + query);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

TestReplicatedPostgres::TestReplicatedPostgres() {
    primary_ = std::make_unique<TestPgNode>("synchronous_commit = on\nmax_wal_senders = 4\n", true);
    primary_->sql("postgres",
                  "CREATE DATABASE inventory ENCODING 'UTF8' TEMPLATE template0 STRATEGY "
                  "FILE_COPY");
    standby_ = std::make_unique<TestPgNode>(*primary_, "standby", "synchronous_commit = on\n");
    wait_for(*primary_, "SELECT count(*) FROM pg_stat_replication WHERE state = 'streaming'",
             "1\n");
    // Only now, so nothing waited for a standby that was not there yet.
    primary_->sql("postgres", "ALTER SYSTEM SET synchronous_standby_names = 'standby'");
    primary_->sql("postgres", "SELECT pg_reload_conf()");
    wait_for(*primary_, "SELECT sync_state FROM pg_stat_replication", "sync\n");
}

std::string TestReplicatedPostgres::uri() const {
    return "postgresql://postgres@127.0.0.1:" + std::to_string(primary_->port()) +
           ",127.0.0.1:" + std::to_string(standby_->port()) +
           "/inventory?target_session_attrs=read-write";
}
