#include "log/line_budget.h"

bool LineBudget::take(std::chrono::steady_clock::time_point now, std::size_t& held_back) {
    std::lock_guard<std::mutex> guard(lock_);
    if (now - second_started_ >= std::chrono::seconds(1)) {
        second_started_ = now;
        written_ = 0;
    }
    if (written_ >= lines_per_second_) {
        ++held_back_;
        return false;
    }
    ++written_;
    held_back = held_back_;
    held_back_ = 0;
    return true;
}
