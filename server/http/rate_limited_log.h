#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "http/request_log.h"

// Notes about events a client can cause as often as it likes (refused connections): at most a
// few lines a second reach the log, and the next line that does says how many were left out.
class RateLimitedLog {
  public:
    using Clock = std::chrono::steady_clock;

    explicit RateLimitedLog(RequestLog& log, std::size_t lines_per_second = 5)
        : log_(log), lines_per_second_(lines_per_second) {}

    void note(const std::string& text, Clock::time_point now = Clock::now());

  private:
    RequestLog& log_;
    std::size_t lines_per_second_;
    std::mutex lock_;
    Clock::time_point window_start_{};
    std::size_t lines_in_window_ = 0;
    std::size_t left_out_ = 0;
};
