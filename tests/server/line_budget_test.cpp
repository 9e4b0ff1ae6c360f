#include "log/line_budget.h"

#include <gtest/gtest.h>

namespace {

TEST(LineBudgetTest, AFewLinesASecondAndThenHowManyWereHeldBack) {
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    LineBudget budget(3);
    const struct {
        int at_ms;
        bool written;
        std::size_t held_back;
    } steps[] = {
        {0, true, 0},    {10, true, 0},   {20, true, 0},   {30, false, 0},
        {990, false, 0}, {1000, true, 2}, {1001, true, 0}, {5000, true, 0},
    };
    for (const auto& step : steps) {
        std::size_t held_back = 99;
        EXPECT_EQ(budget.take(start + milliseconds(step.at_ms), held_back), step.written)
            << step.at_ms;
        if (step.written) {
            EXPECT_EQ(held_back, step.held_back) << step.at_ms;
        }
    }
}

}  // namespace
