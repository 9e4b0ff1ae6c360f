#include "http/rate_limited_log.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(RateLimitedLogTest, KeepsAFewLinesASecondAndCountsTheRest) {
    std::ostringstream out;
    RequestLog log(out);
    RateLimitedLog limited(log, 2);
    const auto start = RateLimitedLog::Clock::now();
    for (int i = 0; i < 5; ++i)
        limited.note("refused " + std::to_string(i), start + std::chrono::milliseconds(i));
    limited.note("refused 5", start + std::chrono::milliseconds(1000));
    limited.note("refused 6", start + std::chrono::milliseconds(1001));
    EXPECT_EQ(out.str(),
              "refused 0\n"
              "refused 1\n"
              "refused 5 (3 more like it not logged)\n"
              "refused 6\n");
}

}  // namespace
