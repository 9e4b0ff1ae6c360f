#include <gtest/gtest.h>

#include "https_exchange.h"
#include "support/core/server_process.h"

namespace {

TEST(ServerProcessTest, AnswersOverTlsUnderTheBasePath) {
    ServerProcess server;
    const WireAnswer answer =
        exchange(server.port(), server.ca_file(), request_bytes("GET", "/inventory/users.json"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "{}");
    EXPECT_EQ(answer.headers.at("content-type"), "application/json");
    EXPECT_EQ(server.base_url(),
              "https://127.0.0.1:" + std::to_string(server.port()) + "/inventory/");
}

}  // namespace
