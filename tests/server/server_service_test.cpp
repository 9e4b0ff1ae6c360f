#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "common/json/json_document.h"
#include "common/json/json_text.h"
#include "core/accounts/user_manager.h"
#include "core/org/org_client.h"
#include "server_options.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"

namespace {

std::string body_of(const HttpResult& result) {
    EXPECT_TRUE(result.answer) << result.error;
    if (!result.answer) return {};
    EXPECT_EQ(result.answer->status, 200) << result.answer->body;
    return result.answer->body;
}

std::string user_member(const std::string& name, const std::string& hash,
                        const std::string& organization) {
    return "\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" + hash +
           "\", \"organization_id\": \"" + organization + "\"}";
}

class ServerServiceTest : public ::testing::Test {
  protected:
    std::string items_of(const std::string& organization) const {
        return body_of(client_.get(server_.base_url() + "get_items?organization_id=" +
                                   OrgClient::query_value(organization)));
    }
    std::string post(const std::string& endpoint, const std::string& body) const {
        return body_of(client_.post_json(server_.base_url() + endpoint, body));
    }
    std::string add(const std::string& organization, const std::string& name) const {
        Json record = Json::object();
        record["name"] = name;
        record["quantity"] = 2;
        record["price"] = 5.0;
        record["organization_id"] = organization;
        Json request = Json::object();
        request["organization_id"] = organization;
        request["items"] = Json::array({record});
        return post("sync_items", json_text(request, JsonLayout::Compact));
    }

    ServerProcess server_;
    OrgClient client_{server_.ca_file()};
};

TEST_F(ServerServiceTest, OrganisationsSeeOnlyTheirOwnItems) {
    EXPECT_EQ(add("店 & 本社", "ペン"), R"({"success": true})");
    EXPECT_EQ(add("店", "紙"), R"({"success": true})");
    EXPECT_EQ(add("店 & 本社", "糊"), R"({"success": true})");
    EXPECT_EQ(items_of("店 & 本社"),
              R"({"items": [{"id": 1, "name": "\u30da\u30f3", "quantity": 2, "price": 5.0, )"
              R"("organization_id": "\u5e97 & \u672c\u793e"}, {"id": 3, "name": "\u7cca", )"
              R"("quantity": 2, "price": 5.0, "organization_id": "\u5e97 & \u672c\u793e"}]})");
    EXPECT_EQ(items_of("店"),
              R"({"items": [{"id": 2, "name": "\u7d19", "quantity": 2, "price": 5.0, )"
              R"("organization_id": "\u5e97"}]})");
    // Another organisation cannot touch them.
    EXPECT_EQ(post("sync_items", R"({"organization_id": "店", "items": [{"id": 1}]})"),
              R"({"success": false, "error": "item 1 is not an item of the organisation"})");
    EXPECT_NE(items_of("店 & 本社").find("\"id\": 1"), std::string::npos);
}

TEST_F(ServerServiceTest, RegistrationsAtTheSameMomentAreAllKept) {
    // Every client read the same (empty) document and posts it back with its own member.
    constexpr int clients = 8;
    std::atomic<int> ready{0};
    std::vector<std::string> answers(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            const std::string body =
                "{" + user_member("user" + std::to_string(i), std::string(64, 'a'), "o") + "}";
            ++ready;
            while (ready < clients) std::this_thread::yield();
            const HttpResult result = client_.post_json(server_.base_url() + "users.json", body);
            answers[i] = result.answer ? result.answer->body : result.error;
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (const std::string& answer : answers) EXPECT_EQ(answer, R"({"success": true})");
    const std::optional<Json> document =
        parse_json(body_of(client_.get(server_.base_url() + "users.json")));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->size(), static_cast<size_t>(clients));
    for (int i = 0; i < clients; ++i) EXPECT_TRUE(document->contains("user" + std::to_string(i)));
}

TEST_F(ServerServiceTest, LogShowsOneLinePerRequestAndNoSecrets) {
    const std::string hash = UserManager::hash_password("secret-password");
    EXPECT_EQ(post("users.json", "{" + user_member("alice", hash, "secret-org") + "}"),
              R"({"success": true})");
    EXPECT_EQ(add("secret-org", "secret-item"), R"({"success": true})");
    items_of("secret-org");
    ASSERT_TRUE(server_.wait_for_log("GET /inventory/get_items 200"));

    std::istringstream log(server_.log());
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << server_.log();
    // Every line starts with its time in UTC.
    const std::string stamp =
        R"([0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z )";
    for (const std::string& line : lines)
        EXPECT_TRUE(std::regex_search(line, std::regex("^" + stamp))) << line;
    EXPECT_NE(lines[0].find(" " + server_version() + " starting: listen 127.0.0.1:0/inventory/, "),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1].find("warning: no --client-ca"), 25u);
    EXPECT_NE(lines[2].find("listening on"), std::string::npos);
    // The client's address and port first; no client certificate: "-" where its name goes.
    const std::regex request_line(stamp +
                                  R"(127\.0\.0\.1:[0-9]+ (GET|POST) /inventory/[a-z_.]+ 200 )"
                                  R"([0-9]+\.[0-9]{2}ms -)");
    const std::string expected[] = {" POST /inventory/users.json", " POST /inventory/sync_items",
                                    " GET /inventory/get_items"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i + 3], request_line)) << lines[i + 3];
        EXPECT_NE(lines[i + 3].find(expected[i]), std::string::npos) << lines[i + 3];
    }
    EXPECT_EQ(server_.log().find(hash), std::string::npos);
    EXPECT_EQ(server_.log().find("secret"), std::string::npos);
}

TEST_F(ServerServiceTest, HangupWithoutClientCertificatesChangesNothing) {
    add("o", "a");
    const std::string items = items_of("o");
    server_.send_signal(SIGHUP);
    EXPECT_EQ(items_of("o"), items);
}

TEST_F(ServerServiceTest, DataOutlivesARestart) {
    add("o", "a");
    post("users.json", "{" + user_member("z", std::string(64, 'e'), "o") + ", " +
                           user_member("a", std::string(64, 'f'), "o") + "}");
    const std::string items = items_of("o");
    const std::string users = body_of(client_.get(server_.base_url() + "users.json"));
    server_.restart();
    EXPECT_EQ(items_of("o"), items);
    EXPECT_EQ(body_of(client_.get(server_.base_url() + "users.json")), users);
}

// Runs the binary to its end; the exit status and what it printed.
std::pair<int, std::string> run_server(const WorkDir& dir, const std::string& args) {
    const std::string out = dir.file("out.txt");
    const int status = std::system(
        (std::string(INVENTORY_SERVER_BIN) + " " + args + " >'" + out + "' 2>&1").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, log_after_start(read_bytes(out))};
}

TEST(ServerStartTest, RefusesToStartOnWhatItCannotUseAndLeavesItAlone) {
    WorkDir dir;
    const TestCertificates certs = make_test_certificates(dir.path());
    write_bytes(dir.file("notes.txt"), "my notes\n");
    const std::string tls = " --cert '" + certs.cert_file + "' --key '" + certs.key_file + "'";
    const struct {
        std::string args;
        int status;
        std::string output;
    } cases[] = {
        {"--listen 127.0.0.1:0" + tls + " --data '" + dir.file("notes.txt") + "'", 1,
         "inventory-server: cannot open the data file " + dir.file("notes.txt") +
             ": file is not a database\n"},
        {"--listen 127.0.0.1:0 --cert '" + certs.key_file + "' --key '" + certs.key_file +
             "' --data '" + dir.file("d.db") + "'",
         1, "inventory-server: cannot load the certificate " + certs.key_file},
        {"--listen 127.0.0.1:0 --cert '" + certs.cert_file + "' --key '" + dir.file("ca.key") +
             "' --data '" + dir.file("d.db") + "'",
         1, "inventory-server: cannot load the key " + dir.file("ca.key")},
        {"--listen localhost:0" + tls + " --data '" + dir.file("d.db") + "'", 1,
         "inventory-server: not an IP address: localhost\n"},
        {"--threads 0", 2, "inventory-server: invalid value for --threads: 0\nusage:"},
        {"--help", 0, "usage: inventory-server"},
    };
    for (const auto& c : cases) {
        const auto [status, output] = run_server(dir, c.args);
        EXPECT_EQ(status, c.status) << c.args << "\n" << output;
        EXPECT_EQ(output.rfind(c.output, 0), 0u) << c.args << "\n" << output;
    }
    EXPECT_EQ(read_bytes(dir.file("notes.txt")), "my notes\n");
}

}  // namespace
