#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>

// Keeps a kind of log line to a few a second, so a flood of bad connections cannot flood the
// log; the lines held back are counted and reported with the next one written.
class LineBudget {
  public:
    explicit LineBudget(std::size_t lines_per_second) : lines_per_second_(lines_per_second) {}

    // Whether a line may be written at now. When it may, held_back is the number of lines
    // refused since the last one written (0 usually).
    bool take(std::chrono::steady_clock::time_point now, std::size_t& held_back);

  private:
    std::mutex lock_;
    const std::size_t lines_per_second_;
    std::chrono::steady_clock::time_point second_started_{};
    std::size_t written_ = 0;
    std::size_t held_back_ = 0;
};
