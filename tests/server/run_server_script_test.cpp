#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "access/certificate_check.h"
#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"

extern char** environ;

namespace {

const std::string script_dir =
    (std::filesystem::path(__FILE__).parent_path() / "../../scripts/").lexically_normal();
const std::string script = script_dir + "run-server";

// A word for the shell, in single quotes.
std::string shell_word(const std::string& text) {
    std::string word = "'";
    for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return word + "'";
}

// The development server as `make server` starts it, in the current directory, on a port the
// system picks; stopped with SIGTERM when it goes.
class DevelopmentServer {
  public:
    explicit DevelopmentServer(const std::string& output) : output_(output) {
        std::string bash = "/bin/bash";
        std::string bin = INVENTORY_SERVER_BIN;
        std::string listen = "--listen";
        std::string address = "127.0.0.1:0";
        std::string script_path = script;
        char* argv[] = {bash.data(),   script_path.data(), bin.data(),
                        listen.data(), address.data(),     nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        const std::string marker = "listening on https://127.0.0.1:";
        for (int i = 0; i < 3000 && port_ == 0; ++i) {
            const std::string text = file_exists(output) ? read_bytes(output) : "";
            const auto at = text.find(marker);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                port_ = std::atoi(text.c_str() + at + marker.size());
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~DevelopmentServer() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }

    int port() const { return port_; }
    std::string output() const { return read_bytes(output_); }

  private:
    std::string output_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// Runs a script of scripts/ in the current directory with the environment settings before it
// (NAME=value words, or "-u NAME" to unset one); its exit status, its output in output.
int run_script(const std::string& name, const std::vector<std::string>& args, std::string& output,
               const std::string& environment = {}) {
    std::string command = "env " + environment + " bash " + shell_word(script_dir + name);
    for (const std::string& arg : args) command += " " + shell_word(arg);
    const std::string output_file = "script-output.txt";
    const int status = std::system((command + " >" + output_file + " 2>&1").c_str());
    output = read_bytes(output_file);
    std::filesystem::remove(output_file);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ClientTls machine_tls(const std::string& folder, const std::string& host = {}) {
    return {"server-data/inventory-dev-ca.crt", folder + "/client.crt", folder + "/client.key",
            host};
}

TEST(RunServerScriptTest, MakesItsCertificateAuthoritiesOnceAndAdmitsIssuedMachinesOnly) {
    WorkDir dir;
    std::string ca;
    std::string client_ca;
    for (int run = 0; run < 2; ++run) {
        const DevelopmentServer server(dir.file("out.txt"));
        ASSERT_NE(server.port(), 0) << server.output();
        const std::string output = server.output();
        EXPECT_EQ(output.find("making a development CA in") != std::string::npos, run == 0)
            << output;
        EXPECT_EQ(output.find("making a CA for client certificates in " +
                              dir.file("server-data/client-ca/ca.crt")) != std::string::npos,
                  run == 0)
            << output;
        EXPECT_NE(output.find("sudo install -m 644 server-data/inventory-dev-ca.crt "
                              "/usr/local/share/ca-certificates/inventory-dev-ca.crt\n"
                              "  sudo update-ca-certificates\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(output.find("  scripts/issue-client-cert ORGANISATION [ORGANISATION...] --name "
                              "NAME\n"),
                  std::string::npos)
            << output;
        if (run == 0) {
            ca = read_bytes(dir.file("server-data/inventory-dev-ca.crt"));
            client_ca = read_bytes(dir.file("server-data/client-ca/ca.crt"));
            EXPECT_NE(ca, client_ca);
            std::string issued;
            ASSERT_EQ(run_script("issue-client-cert", {"shop", "--name", "till", "--out", "till"},
                                 issued),
                      0)
                << issued;
        }
        EXPECT_EQ(read_bytes(dir.file("server-data/inventory-dev-ca.crt")), ca);
        EXPECT_EQ(read_bytes(dir.file("server-data/client-ca/ca.crt")), client_ca);

        // The machine's certificate gets in under both names of the server; none does not.
        const std::string users = request_bytes("GET", "/inventory/users.json");
        for (const std::string host : {"localhost", "127.0.0.1"})
            EXPECT_EQ(exchange(server.port(), machine_tls("till", host), users).body, "{}") << host;
        EXPECT_EQ(
            handshake_refusal(server.port(), {"server-data/inventory-dev-ca.crt", {}, {}, {}}),
            "tlsv13 alert certificate required");
    }
    EXPECT_TRUE(file_exists(dir.file("server-data/inventory-server.db")));
}

TEST(RunServerScriptTest, ARevokedMachineIsShutOutOfTheRunningServer) {
    WorkDir dir;
    const DevelopmentServer server(dir.file("out.txt"));
    ASSERT_NE(server.port(), 0) << server.output();
    std::string output;
    for (const std::string machine : {"lost", "kept"})
        ASSERT_EQ(
            run_script("issue-client-cert", {"shop", "--name", "till", "--out", machine}, output),
            0)
            << output;
    HttpsConnection lost(server.port(), machine_tls("lost"));
    const std::string get = kept_alive(request_bytes("GET", "/inventory/users.json"));
    ASSERT_EQ(lost.send(get).status, 200);

    ASSERT_EQ(run_script("revoke-client-cert", {"lost/client.crt"}, output), 0) << output;
    EXPECT_NE(output.find("revoked lost/client.crt (serial "), std::string::npos) << output;
    const std::string logged = "client CRL read from server-data/client-ca/crl.pem: 1 revoked\n";
    for (int i = 0; i < 500 && server.output().find(logged) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(server.output().find(logged), std::string::npos) << server.output();
    EXPECT_EQ(lost.send(get).status, 403);
    EXPECT_EQ(handshake_refusal(server.port(), machine_tls("lost")),
              "sslv3 alert certificate revoked");
    // Same name, another certificate: still in.
    EXPECT_EQ(
        exchange(server.port(), machine_tls("kept"), request_bytes("GET", "/inventory/users.json"))
            .status,
        200);
}

TEST(IssueClientCertScriptTest, WritesAPairIntoTheProgramsFolderAndNeverOverwritesOne) {
    WorkDir dir;
    const struct {
        std::string environment;
        std::string folder;
    } cases[] = {
        {"XDG_CONFIG_HOME=" + dir.file("config"), dir.file("config/inventory")},
        {"-u XDG_CONFIG_HOME HOME=" + dir.file("home"), dir.file("home/.config/inventory")},
    };
    for (const auto& c : cases) {
        std::string output;
        ASSERT_EQ(run_script("issue-client-cert", {"本店", "支店/2", "--name", "レジ 1"}, output,
                             c.environment),
                  0)
            << output;
        EXPECT_EQ(std::filesystem::status(c.folder + "/client.key").permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const std::string certificate = read_bytes(c.folder + "/client.crt");
        const std::string key = read_bytes(c.folder + "/client.key");

        const BioHandle bio(
            BIO_new_mem_buf(certificate.data(), static_cast<int>(certificate.size())));
        const X509Handle x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        ASSERT_TRUE(x509);
        const ClientIdentity identity = identity_of_certificate(x509.get());
        EXPECT_EQ(identity.organizations, (std::vector<std::string>{"本店", "支店/2"}));
        EXPECT_EQ(identity.common_name, "レジ 1");
        EXPECT_EQ(X509_get_extended_key_usage(x509.get()), static_cast<uint32_t>(XKU_SSL_CLIENT));

        EXPECT_EQ(
            run_script("issue-client-cert", {"本店", "--name", "other"}, output, c.environment), 1);
        EXPECT_EQ(output, "issue-client-cert: " + c.folder +
                              "/client.crt exists; not overwriting it (revoke the old certificate "
                              "with scripts/revoke-client-cert, then move the pair away)\n");
        EXPECT_EQ(read_bytes(c.folder + "/client.crt"), certificate);
        EXPECT_EQ(read_bytes(c.folder + "/client.key"), key);
    }

    std::string output;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--name", "x"},
                                                 {"shop"},
                                                 {"shop", "--name"},
                                                 {"", "--name", "x"}})
        EXPECT_EQ(run_script("issue-client-cert", args, output), 2) << output;
}

TEST(ServerCertificateScriptsTest, AFreshClientCaHasItsCrlAndTheServerCertificateItsNames) {
    WorkDir dir;
    std::string output;
    ASSERT_EQ(run_script("issue-client-cert",
                         {"shop", "--name", "till", "--out", "till", "--ca", "org-ca"}, output),
              0)
        << output;
    EXPECT_EQ(output.rfind(
                  "making a CA for client certificates in " + dir.file("org-ca") + "/ca.crt\n", 0),
              0u)
        << output;
    ASSERT_EQ(run_script("issue-client-cert",
                         {"shop", "--name", "till 2", "--out", "till2", "--ca", "org-ca"}, output),
              0);
    EXPECT_EQ(output.rfind("using the CA in org-ca\n", 0), 0u) << output;

    ASSERT_EQ(
        run_script("issue-server-cert",
                   {"inventory.example.com", "localhost", "127.0.0.1", "--out", "srv"}, output),
        0)
        << output;
    EXPECT_EQ(output,
              "making a CA for server certificates in server-ca/ca.crt\n"
              "issued srv/server.crt for DNS:inventory.example.com, DNS:localhost, "
              "IP:127.0.0.1 (valid for 825 days) and srv/server.key\n");
    EXPECT_EQ(std::filesystem::status("srv/server.key").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string certificate = read_bytes("srv/server.crt");
    EXPECT_EQ(run_script("issue-server-cert", {"localhost", "--out", "srv"}, output), 1);
    EXPECT_EQ(output,
              "issue-server-cert: srv/server.crt exists; not overwriting it (move the old pair "
              "away first)\n");
    EXPECT_EQ(read_bytes("srv/server.crt"), certificate);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"bad name"}, {"x", "--days", "0"}, {"x", "--out"}})
        EXPECT_EQ(run_script("issue-server-cert", args, output), 2) << output;

    // The server starts on both as they come, and the shop reaches it by each of its names.
    const TestCertificates issued{dir.file("server-ca/ca.crt"), dir.file("srv/server.crt"),
                                  dir.file("srv/server.key")};
    ServerProcess server(
        {"--client-ca", dir.file("org-ca/ca.crt"), "--client-crl", dir.file("org-ca/crl.pem")},
        &issued);
    EXPECT_NE(
        server.log().find("client CRL read from " + dir.file("org-ca/crl.pem") + ": 0 revoked\n"),
        std::string::npos)
        << server.log();
    for (const char* host : {"inventory.example.com", "localhost"}) {
        const ClientTls tls{dir.file("server-ca/ca.crt"), dir.file("till/client.crt"),
                            dir.file("till/client.key"), host};
        EXPECT_EQ(
            exchange(server.port(), tls, request_bytes("GET", "/inventory/users.json")).status, 200)
            << host;
    }
    const ClientTls wrong_host{dir.file("server-ca/ca.crt"), dir.file("till/client.crt"),
                               dir.file("till/client.key"), "elsewhere.example.com"};
    EXPECT_THROW(exchange(server.port(), wrong_host, request_bytes("GET", "/inventory/users.json")),
                 std::exception);
}

}  // namespace
