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
    EXPECT_EQ(parsed.options->bounds.body_budget, 64u * 1024 * 1024);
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
                                                       "--body-budget",
                                                       "100000000",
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
    EXPECT_EQ(options.bounds.body_budget, 100000000u);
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
    for (const char* text : {"--max-connections N", "--max-connections-per-address N",
                             "--body-budget BYTES", "--answer-budget BYTES", "--compression on|off",
                             "8 KiB", "16 MiB", "64 KiB/s", "5 minutes"})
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
        {{"--body-budget", "67108863"},
         "invalid value for --body-budget: 67108863 (at least 67108864, what a body of the "
         "largest size allowed reserves)"},
        {{"--body-budget", "64M"}, "invalid value for --body-budget: 64M"},
        {{"extra"}, "unknown option: extra"},
        {{"--client-ca="}, "invalid value for --client-ca: "},
        {{"--client-crl", "crl.pem"}, "--client-crl needs --client-ca"},
        {{"--answer-cache", "-1"}, "invalid value for --answer-cache: -1"},
        {{"--copy-data", "from.db"}, "--copy-data takes two stores: FROM TO"},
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

}  // namespace
