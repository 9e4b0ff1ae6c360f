#include "log/request_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(RequestLogTest, WritesMethodPathStatusMillisecondsAndClientName) {
    std::ostringstream out;
    RequestLog log(out);
    log.record("GET", "/inventory/get_items", 200, std::chrono::microseconds(1234));
    log.record("POST", "/inventory/sync_items", 413, std::chrono::milliseconds(0), "レジ 1");
    log.record("GET", "/inventory/users.json", 200, std::chrono::milliseconds(2), "-");
    log.record("POST", "/inventory/sync_items", 503, std::chrono::seconds(20), "",
               "commit outcome unknown");
    EXPECT_EQ(out.str(),
              "GET /inventory/get_items 200 1.23ms -\n"
              "POST /inventory/sync_items 413 0.00ms %E3%83%AC%E3%82%B8%201\n"
              "GET /inventory/users.json 200 2.00ms %2D\n"
              "POST /inventory/sync_items 503 20000.00ms - commit outcome unknown\n");
}

TEST(RequestLogTest, RequestTextCannotForgeOrGarbleALine) {
    const struct {
        const char* text;
        const char* logged;
    } cases[] = {
        {"/inventory/a b", "/inventory/a%20b"},
        {"/x\n200 GET /y", "/x%0A200%20GET%20/y"},
        {"/\x1b[31m", "/%1B[31m"},
        {"/組", "/%E7%B5%84"},
        {"/%41", "/%2541"},
    };
    for (const auto& c : cases) EXPECT_EQ(log_safe(c.text), c.logged) << c.logged;
}

}  // namespace
