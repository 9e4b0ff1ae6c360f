#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "server/https_exchange.h"
#include "server/tls_client.h"
#include "support/core/server_process.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"
#include "support/server/silent_flood.h"

namespace {

std::string error_body(const std::string& error) {
    return R"({"success": false, "error": ")" + error + "\"}";
}

std::string user_document(const std::string& name) {
    return "{\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" +
           std::string(64, 'a') + "\", \"organization_id\": \"o\"}}";
}

const std::string keep_alive_get = "GET /inventory/users.json HTTP/1.1\r\nHost: x\r\n\r\n";

// A connection that the server takes, once the connections closed before it are counted out,
// and that it has answered (so its handshake is over on the server's side too).
std::unique_ptr<TlsClient> admitted_client(const ServerProcess& server,
                                           const std::string& source = "127.0.0.1") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    TlsClient::Options options;
    options.source_address = source;
    for (;;) {
        auto client = std::make_unique<TlsClient>(server.port(), server.ca_file(), options);
        if (client->handshake()) {
            client->send(keep_alive_get);
            client->read_answer();
            return client;
        }
        if (std::chrono::steady_clock::now() > deadline) return client;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool taken(const ServerProcess& server, const std::string& source) {
    TlsClient::Options options;
    options.source_address = source;
    return TlsClient(server.port(), server.ca_file(), options).handshake();
}

TestClientCa::Subject of(const std::string& organization) {
    TestClientCa::Subject subject;
    subject.organizations = {organization};
    return subject;
}

TlsClient::Options showing(const TestClientCa::Certificate& certificate,
                           const std::string& source = "127.0.0.1") {
    TlsClient::Options options;
    options.source_address = source;
    options.cert_file = certificate.cert_file;
    options.key_file = certificate.key_file;
    return options;
}

// The open file limit in force while it lives.
class FileLimit {
  public:
    explicit FileLimit(rlim_t soft) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit changed = saved_;
        changed.rlim_cur = std::min(soft, saved_.rlim_max);
        setrlimit(RLIMIT_NOFILE, &changed);
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

  private:
    rlimit saved_{};
};

TEST(ServerBoundsTest, ConnectionPastACapIsClosedBeforeTheHandshakeAndLogged) {
    const struct {
        std::vector<std::string> args;
        std::string logged;
        bool same_network_taken;   // 127.0.0.2
        bool other_network_taken;  // 127.0.1.1
    } cases[] = {
        {{"--max-connections-per-address", "2"},
         "refused a connection from 127.0.0.1: 2 connections from that address are open "
         "(--max-connections-per-address)",
         true,
         true},
        {{"--max-connections-per-prefix", "2"},
         "refused a connection from 127.0.0.1: 2 connections from its network 127.0.0.0/24 are "
         "open (--max-connections-per-prefix)",
         false,
         true},
        {{"--max-connections", "2", "--max-connections-per-address", "0"},
         "refused a connection from 127.0.0.1: 2 connections are open (--max-connections)",
         false,
         false},
    };
    for (const auto& c : cases) {
        ServerProcess server(c.args);
        std::unique_ptr<TlsClient> first = admitted_client(server);
        std::unique_ptr<TlsClient> second = admitted_client(server);
        TlsClient past_the_cap(server.port(), server.ca_file());
        EXPECT_FALSE(past_the_cap.handshake()) << c.logged;
        EXPECT_TRUE(server.wait_for_log(c.logged + "\n")) << server.log();
        EXPECT_EQ(taken(server, "127.0.0.2"), c.same_network_taken) << c.logged;
        EXPECT_EQ(taken(server, "127.0.1.1"), c.other_network_taken) << c.logged;
        // A connection that goes makes room for another.
        first.reset();
        std::unique_ptr<TlsClient> third = admitted_client(server);
        third->send(request_bytes("GET", "/inventory/users.json"));
        EXPECT_EQ(third->read_answer().body, "{}") << c.logged;
    }
}

// 17 addresses of 17 networks with 64 connections each: more than --max-connections (1024),
// none past the caps per address and per network, none ever sending a byte.
TEST(ServerBoundsTest, FloodOfSilentConnectionsLeavesACertificateHolderServed) {
    const FileLimit limit(4096);
    WorkDir dir;
    TestClientCa ca(dir.file("ca"));
    const TestClientCa::Certificate shop = ca.issue("shop", of("A"));
    ServerProcess server({"--client-ca", ca.ca_file()});
    std::vector<std::string> sources;
    for (int network = 2; network < 19; ++network)
        sources.push_back("127.0." + std::to_string(network) + ".1");
    const SilentFlood flood(server.port(), sources, 64);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const ClientTls tls{server.ca_file(), shop.cert_file, shop.key_file, {}};
    for (int probe = 0; probe < 10; ++probe) {
        WireAnswer answer;
        try {
            answer = exchange(server.port(), tls,
                              request_bytes("GET", "/inventory/get_items?organization_id=A"));
        } catch (const std::exception& e) {
            answer.body = e.what();
        }
        EXPECT_EQ(answer.body, R"({"items": []})") << "probe " << probe;
    }
    EXPECT_GT(flood.reopened(), 0u);
    EXPECT_TRUE(server.wait_for_log(" in its TLS handshake to make room for one from "))
        << server.log();
}

// What a client announces is not what it holds: bytes count as they arrive.
TEST(ServerBoundsTest, HeadersOfLargeBodiesAloneLeaveOtherOrganisationsWritesAlone) {
    WorkDir dir;
    TestClientCa ca(dir.file("ca"));
    const TestClientCa::Certificate a = ca.issue("a", of("A"));
    const TestClientCa::Certificate b = ca.issue("b", of("B"));
    ServerProcess server({"--client-ca", ca.ca_file()});
    const std::string header =
        "POST /inventory/users.json HTTP/1.1\r\nHost: x\r\nContent-Length: 16777216\r\n";
    std::vector<std::unique_ptr<TlsClient>> held;
    for (int i = 0; i < 5; ++i) {
        held.push_back(std::make_unique<TlsClient>(server.port(), server.ca_file(), showing(a)));
        ASSERT_TRUE(held.back()->handshake());
        // The interim answer tells that the server has read the header.
        held.back()->send(i == 0 ? header + "\r\n" : header + "Expect: 100-continue\r\n\r\n");
        if (i > 0) {
            ASSERT_EQ(held.back()->read_answer(true).status, 100);
        }
    }

    const ClientTls tls{server.ca_file(), b.cert_file, b.key_file, {}};
    EXPECT_EQ(exchange(server.port(), tls,
                       request_bytes("POST", "/inventory/sync_items",
                                     R"({"organization_id": "B", "items": [{"name": "n", )"
                                     R"("quantity": 1, "price": 1.0, "organization_id": "B"}]})"))
                  .body,
              R"({"success": true})");
    EXPECT_EQ(exchange(server.port(), tls,
                       request_bytes("POST", "/inventory/users.json",
                                     R"({"b": {"username": "b", "password": ")" +
                                         std::string(64, 'b') + R"(", "organization_id": "B"}})"))
                  .body,
              R"({"success": true})");
    EXPECT_EQ(server.log().find(" 503 "), std::string::npos) << server.log();
}

TEST(ServerBoundsTest, BodiesHoldTheirShareOfTheBudgetAndNoClientMoreThanItsOwn) {
    // 128 MiB, half of it for one client: one 16 MiB body each for two clients.
    ServerProcess server({"--body-budget", "134217728", "--body-budget-per-client", "50"});
    const std::string document = user_document("big");
    const std::string padded = document + std::string(16 * 1024 * 1024 - document.size(), ' ');
    const std::string large_request = request_bytes("POST", "/inventory/users.json", padded);
    const auto large_body_from = [&](const std::string& source) {
        TlsClient::Options options;
        options.source_address = source;
        auto client = std::make_unique<TlsClient>(server.port(), server.ca_file(), options);
        EXPECT_TRUE(client->handshake());
        client->send(large_request.substr(0, large_request.size() - 1));  // all but one byte
        EXPECT_TRUE(client->wait_until_read_by_server());
        return client;
    };
    // Not JSON, so a body that is read is answered 400.
    const auto small_body_from = [&](const std::string& source) {
        TlsClient::Options options;
        options.source_address = source;
        TlsClient client(server.port(), server.ca_file(), options);
        if (!client.handshake()) return WireAnswer{};
        client.send(request_bytes("POST", "/inventory/sync_items", std::string(100, ' ')));
        return client.read_answer();
    };
    const std::string not_json = error_body("the body is not valid JSON");

    const std::unique_ptr<TlsClient> of_x = large_body_from("127.0.0.2");
    EXPECT_EQ(small_body_from("127.0.0.2").body,
              error_body("too many request bodies from this client at once; try again later"));
    EXPECT_EQ(small_body_from("127.0.0.3").body, not_json);
    const std::unique_ptr<TlsClient> of_y = large_body_from("127.0.0.3");
    EXPECT_EQ(small_body_from("127.0.0.4").body,
              error_body("the server is busy with other request bodies; try again later"));

    // The large bodies end and are taken; their room comes back.
    for (TlsClient* client : {of_x.get(), of_y.get()}) {
        client->send(large_request.substr(large_request.size() - 1));
        EXPECT_EQ(client->read_answer().body, R"({"success": true})");
    }
    EXPECT_EQ(small_body_from("127.0.0.2").body, not_json);
    EXPECT_EQ(small_body_from("127.0.0.4").body, not_json);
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
