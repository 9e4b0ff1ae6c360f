#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "core/org_client.h"
#include "support/core/work_dir.h"

extern char** environ;

namespace {

const std::string script =
    (std::filesystem::path(__FILE__).parent_path() / "../../scripts/run-server").lexically_normal();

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

TEST(RunServerScriptTest, MakesItsCertificateAuthorityOnceAndServesWithIt) {
    WorkDir dir;
    std::string ca;
    for (int run = 0; run < 2; ++run) {
        const DevelopmentServer server(dir.file("out.txt"));
        ASSERT_NE(server.port(), 0) << server.output();
        const std::string output = server.output();
        EXPECT_EQ(output.find("making a development CA") != std::string::npos, run == 0) << output;
        EXPECT_NE(output.find("sudo install -m 644 server-data/inventory-dev-ca.crt "
                              "/usr/local/share/ca-certificates/inventory-dev-ca.crt\n"
                              "  sudo update-ca-certificates\n"),
                  std::string::npos)
            << output;
        if (run == 0) ca = read_bytes(dir.file("server-data/inventory-dev-ca.crt"));
        EXPECT_EQ(read_bytes(dir.file("server-data/inventory-dev-ca.crt")), ca);

        const OrgClient client(dir.file("server-data/inventory-dev-ca.crt"));
        for (const std::string host : {"localhost", "127.0.0.1"}) {
            const HttpResult result = client.get(
                "https://" + host + ":" + std::to_string(server.port()) + "/inventory/users.json");
            ASSERT_TRUE(result.answer) << host << ": " << result.error;
            EXPECT_EQ(result.answer->body, "{}");
        }
    }
    EXPECT_TRUE(file_exists(dir.file("server-data/inventory-server.db")));
}

}  // namespace
