#include "server_options.h"

#include <gtest/gtest.h>

namespace {

TEST(ServerOptionsTest, DefaultsServeTheInventoryDirectoryOnLoopback) {
    const ParsedOptions parsed = parse_server_options({});
    ASSERT_TRUE(parsed.options);
    EXPECT_EQ(parsed.options->host, "127.0.0.1");
    EXPECT_EQ(parsed.options->port, 8443);
    EXPECT_EQ(parsed.options->base_path, "/inventory/");
    EXPECT_EQ(parsed.options->data, "./server-data/inventory-server.db");
    EXPECT_GE(worker_threads(*parsed.options), 2u);
    EXPECT_EQ(parsed.options->bounds.max_connections, 1024u);
    EXPECT_EQ(parsed.options->bounds.max_connections_per_address, 64u);
    EXPECT_EQ(parsed.options->bounds.max_connections_per_prefix, 256u);
    EXPECT_EQ(parsed.options->bounds.handshake_cap(), 256u);
    EXPECT_EQ(parsed.options->limits.silent_timeout, std::chrono::seconds(3));
    EXPECT_EQ(parsed.options->bounds.body_budget, 256u * 1024 * 1024);
    // One client's share holds one user document of the largest size (16 MiB, counted 4 times).
    EXPECT_EQ(parsed.options->bounds.body_share(), 64u * 1024 * 1024);
    EXPECT_EQ(parsed.options->quotas.items_per_organization, 1000000u);
    EXPECT_EQ(parsed.options->quotas.accounts_per_organization, 100000u);
    EXPECT_EQ(parsed.options->request_time_seconds, 20u);
    EXPECT_EQ(parsed.options->answer_budget_bytes, 256u * 1024 * 1024);
    EXPECT_TRUE(parsed.options->compression);
}

TEST(ServerOptionsTest, ReadsEveryOptionInBothForms) {
    const ParsedOptions parsed = parse_server_options({"--listen",
                                                       "[::1]:0",
                                                       "--cert=c.pem",
                                                       "--key",
                                                       "k.pem",
                                                       "--data",
                                                       "d.db",
                                                       "--base-path",
                                                       "/org",
                                                       "--threads=3",
                                                       "--client-ca",
                                                       "ca.pem",
                                                       "--client-crl=crl.pem",
                                                       "--max-connections",
                                                       "10",
                                                       "--max-connections-per-address=0",
                                                       "--max-connections-per-prefix=0",
                                                       "--max-handshakes",
                                                       "3",
                                                       "--silent-timeout=1",
                                                       "--body-budget",
                                                       "100000000",
                                                       "--body-budget-per-client",
                                                       "70",
                                                       "--max-items-per-organization",
                                                       "0",
                                                       "--max-accounts-per-organization=5",
                                                       "--request-time",
                                                       "29",
                                                       "--answer-budget",
                                                       "5000000",
                                                       "--compression=off"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    const ServerOptions& options = *parsed.options;
    EXPECT_EQ(options.host, "::1");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.cert_file, "c.pem");
    EXPECT_EQ(options.key_file, "k.pem");
    EXPECT_EQ(options.data, "d.db");
    EXPECT_EQ(options.base_path, "/org/");
    EXPECT_EQ(worker_threads(options), 3u);
    EXPECT_EQ(options.client_ca_file, "ca.pem");
    EXPECT_EQ(options.client_crl_file, "crl.pem");
    EXPECT_EQ(options.bounds.max_connections, 10u);
    EXPECT_EQ(options.bounds.max_connections_per_address, 0u);
    EXPECT_EQ(options.bounds.max_connections_per_prefix, 0u);
    EXPECT_EQ(options.bounds.handshake_cap(), 3u);
    EXPECT_EQ(options.limits.silent_timeout, std::chrono::seconds(1));
    EXPECT_EQ(options.bounds.body_budget, 100000000u);
    EXPECT_EQ(options.bounds.body_share(), 70000000u);
    EXPECT_EQ(options.quotas.items_per_organization, 0u);
    EXPECT_EQ(options.quotas.accounts_per_organization, 5u);
    EXPECT_EQ(options.request_time_seconds, 29u);
    EXPECT_EQ(options.answer_budget_bytes, 5000000u);
    EXPECT_FALSE(options.compression);
}

TEST(ServerOptionsTest, DataTakesAUriAndCopyDataTwoStores) {
    const ParsedOptions parsed =
        parse_server_options({"--data", "postgresql://inventory@db/inventory", "--answer-cache=0",
                              "--copy-data", "a.db", "postgres://inventory@db/other"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->data, "postgresql://inventory@db/inventory");
    EXPECT_EQ(parsed.options->answer_cache_bytes, 0u);
    ASSERT_TRUE(parsed.options->copy_data);
    EXPECT_EQ(parsed.options->copy_data->from, "a.db");
    EXPECT_EQ(parsed.options->copy_data->to, "postgres://inventory@db/other");
}

TEST(ServerOptionsTest, HelpAsksForTheUsageText) {
    EXPECT_TRUE(parse_server_options({"--help"}).help);
    EXPECT_TRUE(parse_server_options({"--data", "d.db", "-h"}).help);
    EXPECT_NE(server_usage().find("--base-path"), std::string::npos);
    // The bounds and the fixed limits are listed.
    for (const char* text :
         {"--max-connections N", "--max-connections-per-address N",
          "--max-connections-per-prefix N", "--max-handshakes N", "--silent-timeout SECONDS",
          "--body-budget BYTES", "--body-budget-per-client PERCENT",
          "--max-items-per-organization N", "(default 1000000;",
          "--max-accounts-per-organization N", "(default 100000;", "8 KiB", "16 MiB", "64 KiB/s",
          "--answer-budget BYTES", "--compression on|off", "5 minutes"})
        EXPECT_NE(server_usage().find(text), std::string::npos) << text;
}

TEST(ServerOptionsTest, RefusesBadCommandLinesWithTheReason) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--port", "1"}, "unknown option: --port"},
        {{"--listen"}, "missing value for --listen"},
        {{"--listen", "8443"}, "invalid value for --listen: 8443"},
        {{"--listen", "127.0.0.1:65536"}, "invalid value for --listen: 127.0.0.1:65536"},
        {{"--listen", "127.0.0.1:"}, "invalid value for --listen: 127.0.0.1:"},
        {{"--listen", "::1:8443"}, "invalid value for --listen: ::1:8443"},
        {{"--base-path", "inventory/"}, "invalid value for --base-path: inventory/"},
        {{"--base-path", "/a?b"}, "invalid value for --base-path: /a?b"},
        {{"--threads", "0"}, "invalid value for --threads: 0"},
        {{"--threads", "2x"}, "invalid value for --threads: 2x"},
        {{"--data="}, "invalid value for --data: "},
        {{"--max-connections", "0"}, "invalid value for --max-connections: 0"},
        {{"--compression", "yes"}, "invalid value for --compression: yes"},
        {{"--answer-budget", "-1"}, "invalid value for --answer-budget: -1"},
        {{"--max-connections-per-address", "-1"},
         "invalid value for --max-connections-per-address: -1"},
        {{"--body-budget", "268435455"},
         "invalid value for --body-budget: 268435455 (at least 268435456, so that one client's "
         "share of it, 25 %, holds what a body of the largest size allowed reserves)"},
        {{"--body-budget-per-client", "100", "--body-budget", "67108863"},
         "invalid value for --body-budget: 67108863 (at least 67108864, so that one client's "
         "share of it, 100 %, holds what a body of the largest size allowed reserves)"},
        {{"--body-budget-per-client", "20"},
         "invalid value for --body-budget-per-client: 20 (a share of 20 % of the default "
         "--body-budget cannot hold what a body of the largest size allowed reserves; give "
         "--body-budget 335544320 or more)"},
        {{"--body-budget-per-client", "0"}, "invalid value for --body-budget-per-client: 0"},
        {{"--max-handshakes", "0"}, "invalid value for --max-handshakes: 0"},
        {{"--silent-timeout", "11"}, "invalid value for --silent-timeout: 11"},
        {{"--max-items-per-organization", "-1"},
         "invalid value for --max-items-per-organization: -1"},
        {{"--body-budget", "64M"}, "invalid value for --body-budget: 64M"},
        {{"extra"}, "unknown option: extra"},
        {{"--client-ca="}, "invalid value for --client-ca: "},
        {{"--client-crl", "crl.pem"}, "--client-crl needs --client-ca"},
        {{"--answer-cache", "-1"}, "invalid value for --answer-cache: -1"},
        // Below the program's own 30 s, so its answer arrives.
        {{"--request-time", "30"}, "invalid value for --request-time: 30"},
        {{"--request-time", "0"}, "invalid value for --request-time: 0"},
        {{"--copy-data", "from.db"}, "--copy-data takes two stores: FROM TO"},
        {{"--admin-listen", "localhost"}, "invalid value for --admin-listen: localhost"},
        {{"--proxy-protocol-from", "10.0.0.0/33"},
         "invalid value for --proxy-protocol-from: 10.0.0.0/33"},
        {{"--proxy-protocol-from", "lb.example.com"},
         "invalid value for --proxy-protocol-from: lb.example.com"},
        // A URI may carry a password: never repeated.
        {{"postgresql://u:pw@h/db"}, "unknown option: (a PostgreSQL URI, not shown)"},
        {{"--threads=postgres://u:pw@h/db"},
         "invalid value for --threads: (a PostgreSQL URI, not shown)"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parse_server_options(c.args);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(ServerOptionsTest, StartUpLineSumsUpTheOptionsWithoutASecret) {
    EXPECT_TRUE(parse_server_options({"--data", "d.db", "--version"}).version);
    // The version is the project's, as CMake has it.
    EXPECT_EQ(server_version(), std::string("inventory-server ") + INVENTORY_VERSION);
    const ParsedOptions parsed = parse_server_options(
        {"--listen", "[::]:8443", "--data",
         "postgresql://inventory:hunter2@db.example.com:5433/shops?sslmode=verify-full&"
         "sslpassword=keypass9",
         "--threads", "4", "--client-ca", "ca.pem", "--proxy-protocol-from",
         "10.0.0.5/32,2001:db8::/64", "--admin-listen", "10.0.0.11:8444",
         "--max-connections-per-address", "0"});
    ASSERT_TRUE(parsed.options) << parsed.error;
    EXPECT_EQ(parsed.options->admin_port, 8444);
    EXPECT_EQ(options_summary(*parsed.options),
              server_version() +
                  " starting: listen [::]:8443/inventory/, data PostgreSQL "
                  "inventory@db.example.com port 5433 database shops, certificate "
                  "./server-data/server.crt, client CA ca.pem, client CRL none, threads 4, answer "
                  "cache 67108864 bytes, answer budget 268435456 bytes, compression on, request "
                  "time 20 s, max connections 1024, per address no cap, per network 256, "
                  "handshakes 256, body budget 268435456 bytes (25% per client), items per "
                  "organisation 1000000, accounts per organisation 100000, "
                  "PROXY headers from 10.0.0.5/32,2001:db8::/64, administration "
                  "http://10.0.0.11:8444/");
}

}  // namespace
