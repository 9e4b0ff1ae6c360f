#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "server/https_exchange.h"
#include "server/tls_client.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"

namespace {

std::string error_body(const std::string& error) {
    return R"({"success": false, "error": ")" + error + "\"}";
}

std::string user_document(const std::string& name) {
    return "{\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" +
           std::string(64, 'a') + "\", \"organization_id\": \"o\"}}";
}

// A connection that the server takes, once the connections closed before it are counted out.
std::unique_ptr<TlsClient> admitted_client(const ServerProcess& server) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto client = std::make_unique<TlsClient>(server.port(), server.ca_file());
        if (client->handshake() || std::chrono::steady_clock::now() > deadline) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(ServerBoundsTest, ConnectionPastACapIsClosedBeforeTheHandshakeAndLogged) {
    const struct {
        std::vector<std::string> args;
        std::string logged;
        bool other_address_taken;
    } cases[] = {
        {{"--max-connections-per-address", "2"},
         "refused a connection from 127.0.0.1: 2 connections from that address are open "
         "(--max-connections-per-address)",
         true},
        {{"--max-connections", "2", "--max-connections-per-address", "0"},
         "refused a connection from 127.0.0.1: 2 connections are open (--max-connections)",
         false},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.args);
        std::unique_ptr<TlsClient> first = admitted_client(server);
        std::unique_ptr<TlsClient> second = admitted_client(server);
        TlsClient past_the_cap(server.port(), server.ca_file());
        EXPECT_FALSE(past_the_cap.handshake()) << c.logged;
        EXPECT_TRUE(server.wait_for_log(c.logged + "\n")) << server.log();
        TlsClient::Options elsewhere;
        elsewhere.source_address = "127.0.0.2";
        EXPECT_EQ(TlsClient(server.port(), server.ca_file(), elsewhere).handshake(),
                  c.other_address_taken)
            << c.logged;
        // A connection that goes makes room for another.
        first.reset();
        std::unique_ptr<TlsClient> third = admitted_client(server);
        third->send(request_bytes("GET", "/inventory/users.json"));
        EXPECT_EQ(third->read_answer().body, "{}") << c.logged;
    }
}

TEST(ServerBoundsTest, BodyPastTheBudgetIsRefusedAtOnceAndItsShareComesBack) {
    ServerProcess server;
    // A user document of 16 MiB on its way takes the whole budget (64 MiB by default)...
    auto large = std::make_unique<TlsClient>(server.port(), server.ca_file());
    ASSERT_TRUE(large->handshake());
    large->send(
        "POST /inventory/users.json HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
        "Content-Length: 16777216\r\n\r\n");
    ASSERT_EQ(large->read_answer(true).status, 100);
    large->send(std::string(1000, ' '));

    // ... so another body is refused before it is sent.
    TlsClient other(server.port(), server.ca_file());
    ASSERT_TRUE(other.handshake());
    other.send("POST /inventory/sync_items HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n");
    const WireAnswer refused = other.read_answer();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.headers.at("content-type"), "application/json");
    EXPECT_EQ(refused.body,
              error_body("the server is busy with other request bodies; try again later"));
    EXPECT_TRUE(server.wait_for_log("POST /inventory/sync_items 503 "));

    // Once the large one is gone, bodies are taken again.
    large.reset();
    WireAnswer answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        answer = exchange(server.port(), server.ca_file(),
                          request_bytes("POST", "/inventory/users.json", user_document("u")));
    } while (answer.status == 503 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(answer.body, R"({"success": true})");
}

TEST(ServerBoundsTest, UserDocumentOf16MiBIsTakenAndOneByteMoreIsNot) {
    ServerProcess server;
    const std::string document = user_document("big");
    const std::string padded = document + std::string(16 * 1024 * 1024 - document.size(), ' ');
    EXPECT_EQ(exchange(server.port(), server.ca_file(),
                       request_bytes("POST", "/inventory/users.json", padded + " "))
                  .body,
              error_body("the request body is larger than 16 MiB"));
    EXPECT_EQ(exchange(server.port(), server.ca_file(),
                       request_bytes("POST", "/inventory/users.json", padded))
                  .body,
              R"({"success": true})");
    EXPECT_EQ(
        exchange(server.port(), server.ca_file(), request_bytes("GET", "/inventory/users.json"))
            .body,
        document);
}

TEST(ServerBoundsTest, KeptAliveConnectionAnswersRequestsInTheOrderSent) {
    ServerProcess server;
    TlsClient client(server.port(), server.ca_file());
    ASSERT_TRUE(client.handshake());
    const std::string keep_alive = "GET /inventory/users.json HTTP/1.1\r\nHost: x\r\n\r\n";
    client.send(keep_alive);
    EXPECT_EQ(client.read_answer().body, "{}");
    // Two requests in one write.
    const std::string sync = R"({"organization_id": "o", "items": [{"name": "a", "quantity": 1, )"
                             R"("price": 2.0, "organization_id": "o"}]})";
    client.send("POST /inventory/sync_items HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                std::to_string(sync.size()) + "\r\n\r\n" + sync +
                "GET /inventory/get_items?organization_id=o HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(client.read_answer().body, R"({"success": true})");
    EXPECT_EQ(client.read_answer().body,
              R"({"items": [{"id": 1, "name": "a", "quantity": 1, "price": 2.0, )"
              R"("organization_id": "o"}]})");
    // The last one asks to close.
    client.send(request_bytes("GET", "/inventory/users.json"));
    const WireAnswer last = client.read_answer();
    EXPECT_EQ(last.headers.at("connection"), "close");
    EXPECT_TRUE(client.wait_until_closed_by_server());
}

// The open file limit in force while the server is started.
class FileLimit {
  public:
    explicit FileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = soft;
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

TEST(ServerBoundsTest, ManyConnectionsAtOncePastTheSoftFileLimit) {
    std::unique_ptr<ServerProcess> server;
    {
        // Started with room for 128 files; it raises that to what 300 connections need.
        const FileLimit limit(128);
        server = std::make_unique<ServerProcess>(std::vector<std::string>{
            "--max-connections", "300", "--max-connections-per-address", "0"});
    }
    std::vector<std::unique_ptr<TlsClient>> clients;
    for (int i = 0; i < 200; ++i) {
        clients.push_back(std::make_unique<TlsClient>(server->port(), server->ca_file()));
        ASSERT_TRUE(clients.back()->handshake()) << "connection " << i;
    }
    for (auto& client : clients)
        client->send("GET /inventory/get_items?organization_id=o HTTP/1.1\r\nHost: x\r\n\r\n");
    for (auto& client : clients) EXPECT_EQ(client->read_answer().body, R"({"items": []})");
}

TEST(ServerBoundsTest, RefusesToStartWhenTheConnectionsCannotHaveTheirFiles) {
    WorkDir dir;
    const TestCertificates certs = make_test_certificates(dir.path());
    const std::string out = dir.file("out.txt");
    const int status = std::system(
        ("ulimit -n 256; exec '" + std::string(INVENTORY_SERVER_BIN) +
         "' --listen 127.0.0.1:0 --threads 2 --max-connections 1000 --cert '" + certs.cert_file +
         "' --key '" + certs.key_file + "' --data '" + dir.file("d.db") + "' >'" + out + "' 2>&1")
            .c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(log_after_start(read_bytes(out)),
              "inventory-server: --max-connections needs 1080 open files, but this process may "
              "open at most 256 (ulimit -Hn); lower --max-connections or raise the limit\n");
    EXPECT_FALSE(file_exists(dir.file("d.db")));
}

}  // namespace
