#pragma once

#include <atomic>
#include <cstdint>

// Memory for get_items answers being written: each distinct answer counts once, however many
// connections write it, from its first writer until its last is done.
class AnswerBudget {
  public:
    explicit AnswerBudget(std::uint64_t limit) : limit_(limit) {}
    AnswerBudget(const AnswerBudget&) = delete;
    AnswerBudget& operator=(const AnswerBudget&) = delete;

    // False, taking nothing, when that many bytes more would pass the limit.
    bool take(std::uint64_t bytes);
    void give_back(std::uint64_t bytes) { used_ -= bytes; }

    std::uint64_t limit() const { return limit_; }
    std::uint64_t in_use() const { return used_.load(); }

  private:
    const std::uint64_t limit_;
    std::atomic<std::uint64_t> used_{0};
};
