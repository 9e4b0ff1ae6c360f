// The administration listener: /health as a balancer checks it, /metrics as a scraper reads it.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/server/test_postgres.h"

namespace {

namespace asio = boost::asio;

struct PlainAnswer {
    int status = 0;
    std::string head;
    std::string body;
};

// One plain HTTP request to the listener; it answers and closes.
PlainAnswer plain_request(int port, const std::string& method, const std::string& path) {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    asio::write(socket, asio::buffer(method + " " + path + " HTTP/1.1\r\nHost: admin\r\n\r\n"));
    std::string bytes;
    boost::system::error_code ec;
    asio::read(socket, asio::dynamic_buffer(bytes), ec);
    PlainAnswer answer;
    const std::size_t end = bytes.find("\r\n\r\n");
    if (bytes.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return answer;
    answer.status = std::stoi(bytes.substr(9, 3));
    answer.head = bytes.substr(0, end);
    answer.body = bytes.substr(end + 4);
    return answer;
}

// The samples of a Prometheus text exposition by series ("name{labels}"); fails the test on any
// line that is not a comment, a TYPE or HELP line, or a sample of a family declared before it.
std::map<std::string, double> parse_exposition(const std::string& text) {
    static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .*)");
    static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
    static const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? )"
        R"((-?[0-9.e+-]+|\+Inf|-Inf|NaN))");
    std::map<std::string, double> samples;
    std::map<std::string, std::string> types;
    std::istringstream lines(text);
    EXPECT_EQ(text.back(), '\n');
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_match(line, found, type)) {
            EXPECT_EQ(types.count(found[1]), 0u) << "declared twice: " << line;
            types[found[1]] = found[2];
        } else if (std::regex_match(line, found, sample)) {
            std::string family = found[1];
            for (const char* suffix : {"_bucket", "_sum", "_count"})
                if (!types.count(family) && family.size() > std::strlen(suffix) &&
                    family.compare(family.size() - std::strlen(suffix), std::string::npos,
                                   suffix) == 0)
                    family.resize(family.size() - std::strlen(suffix));
            EXPECT_EQ(types.count(family), 1u) << "no TYPE before " << line;
            const std::size_t space = line.rfind(' ');
            samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
        } else {
            EXPECT_TRUE(std::regex_match(line, help)) << "not Prometheus text: " << line;
        }
    }
    return samples;
}

double sample_of(const std::map<std::string, double>& samples, const std::string& series) {
    const auto found = samples.find(series);
    return found == samples.end() ? 0 : found->second;
}

// Asks /health until it answers the status, for a generous while; the last answer.
PlainAnswer health_until(int port, int status) {
    PlainAnswer answer;
    for (int i = 0; i < 200; ++i) {
        answer = plain_request(port, "GET", "/health");
        if (answer.status == status) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return answer;
}

TEST(AdminListenerTest, MetricsCountTheServicesRequestsExactlyAndNameNoOrganisation) {
    ServerProcess server({"--admin-listen", "127.0.0.1:0"});
    const int admin = server.admin_port();
    ASSERT_NE(admin, 0) << server.log();
    EXPECT_EQ(plain_request(admin, "POST", "/health").status, 405);
    EXPECT_EQ(plain_request(admin, "GET", "/inventory/get_items").status, 404);

    const std::string get = "get_items\",status=\"200\"}";
    const auto before = parse_exposition(plain_request(admin, "GET", "/metrics").body);
    const std::string items = "/inventory/get_items?organization_id=org-kept-private";
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(exchange(server.port(), server.ca_file(), request_bytes("GET", items)).status,
                  200);
    EXPECT_EQ(exchange(server.port(), server.ca_file(), request_bytes("GET", "/elsewhere")).status,
              404);
    EXPECT_EQ(plain_request(admin, "GET", "/health").body, "ok\n");
    ASSERT_TRUE(server.wait_for_log("GET /elsewhere 404"));

    const PlainAnswer metrics = plain_request(admin, "GET", "/metrics");
    EXPECT_EQ(metrics.status, 200);
    EXPECT_NE(metrics.head.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    const auto after = parse_exposition(metrics.body);
    const auto grew = [&](const std::string& series) {
        return sample_of(after, series) - sample_of(before, series);
    };
    EXPECT_EQ(grew("inventory_requests_total{endpoint=\"" + get), 3);
    EXPECT_EQ(grew("inventory_requests_total{endpoint=\"other\",status=\"404\"}"), 1);
    EXPECT_EQ(grew("inventory_request_duration_seconds_count{endpoint=\"get_items\"}"), 3);
    EXPECT_EQ(grew("inventory_request_duration_seconds_bucket{endpoint=\"get_items\",le=\"+Inf\"}"),
              3);
    // An organisation without items is answered from the store each time.
    EXPECT_EQ(grew("inventory_answer_cache_misses_total"), 3);
    for (const char* series :
         {"inventory_connections_open", "inventory_body_budget_used_bytes",
          "inventory_server_certificate_expiry_timestamp_seconds", "inventory_store_retries_total",
          "inventory_store_unavailable_total", "inventory_answer_cache_hits_total",
          "inventory_answer_cache_bytes", "inventory_answer_budget_bytes"})
        EXPECT_EQ(after.count(series), 1u) << series;
    EXPECT_EQ(metrics.body.find("org-kept-private"), std::string::npos);
}

TEST(AdminListenerTest, HealthFollowsTheDatabaseDownReadOnlyAndBack) {
    TestPostgres& cluster = TestPostgres::instance();
    const std::string database = cluster.new_database();
    ServerProcess server(
        {"--data", cluster.uri(database), "--threads", "2", "--admin-listen", "127.0.0.1:0"});
    const int admin = server.admin_port();
    EXPECT_EQ(health_until(admin, 200).body, "ok\n");

    cluster.stop();
    const PlainAnswer down = health_until(admin, 503);
    EXPECT_EQ(down.status, 503);
    EXPECT_EQ(down.body.rfind("unavailable: ", 0), 0u) << down.body;
    cluster.start();
    EXPECT_EQ(health_until(admin, 200).status, 200);

    // Fenced as a failover manager fences an old primary: it still begins and commits.
    cluster.sql("postgres", "ALTER SYSTEM SET default_transaction_read_only = on");
    cluster.sql("postgres", "SELECT pg_reload_conf()");
    const PlainAnswer fenced = health_until(admin, 503);
    cluster.sql("postgres", "ALTER SYSTEM RESET default_transaction_read_only");
    cluster.sql("postgres", "SELECT pg_reload_conf()");
    // The probe notices on a connection it holds, or the pool on a new connection's check,
    // whichever comes first; both name the database as taking no writes.
    const std::string pool_suffix = " takes no writes (a standby, or fenced read-only)\n";
    const bool seen_by_probe =
        fenced.body == "unavailable: the database takes no writes (read-only)\n";
    const bool seen_by_pool = fenced.body.rfind("unavailable: the database at ", 0) == 0 &&
                              fenced.body.size() > pool_suffix.size() &&
                              fenced.body.compare(fenced.body.size() - pool_suffix.size(),
                                                  pool_suffix.size(), pool_suffix) == 0;
    EXPECT_TRUE(seen_by_probe || seen_by_pool) << fenced.body;
    EXPECT_EQ(health_until(admin, 200).status, 200);
}

}  // namespace
