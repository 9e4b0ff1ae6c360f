#include "log/request_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "log/time_stamp.h"

namespace {

// 2026-01-31T09:05:00.250Z
const std::chrono::system_clock::time_point moment =
    std::chrono::system_clock::time_point(std::chrono::seconds(1769850300)) +
    std::chrono::milliseconds(250);

TEST(RequestLogTest, StampsEveryLineAndWritesClientMethodPathStatusMillisecondsAndName) {
    std::ostringstream out;
    RequestLog log(out, [] { return moment; });
    log.record("192.0.2.7:50000", "GET", "/inventory/get_items", 200,
               std::chrono::microseconds(1234));
    log.record("[2001:db8::7]:443", "POST", "/inventory/sync_items", 413,
               std::chrono::milliseconds(0), "レジ 1");
    log.record("192.0.2.7:50001", "GET", "/inventory/users.json", 200, std::chrono::milliseconds(2),
               "-");
    log.record("192.0.2.7:50002", "POST", "/inventory/sync_items", 503, std::chrono::seconds(20),
               "", "commit outcome unknown");
    log.note("inventory-server: stopped");
    EXPECT_EQ(
        out.str(),
        "2026-01-31T09:05:00.250Z 192.0.2.7:50000 GET /inventory/get_items 200 1.23ms -\n"
        "2026-01-31T09:05:00.250Z [2001:db8::7]:443 POST /inventory/sync_items 413 0.00ms "
        "%E3%83%AC%E3%82%B8%201\n"
        "2026-01-31T09:05:00.250Z 192.0.2.7:50001 GET /inventory/users.json 200 2.00ms %2D\n"
        "2026-01-31T09:05:00.250Z 192.0.2.7:50002 POST /inventory/sync_items 503 20000.00ms - "
        "commit outcome unknown\n"
        "2026-01-31T09:05:00.250Z inventory-server: stopped\n");
}

TEST(RequestLogTest, TimeStampsAreUtcToTheMillisecond) {
    using std::chrono::milliseconds;
    using std::chrono::system_clock;
    const struct {
        system_clock::time_point moment;
        const char* text;
    } cases[] = {
        {system_clock::time_point(), "1970-01-01T00:00:00.000Z"},
        {moment, "2026-01-31T09:05:00.250Z"},
        {system_clock::time_point(milliseconds(951782399999)), "2000-02-28T23:59:59.999Z"},
        {system_clock::time_point(milliseconds(-1)), "1969-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(time_stamp(c.moment), c.text);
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
