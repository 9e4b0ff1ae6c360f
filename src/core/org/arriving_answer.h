#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "common/json/json_reader.h"

// The body of an answer while it arrives, shared by the transfer, which appends what comes, and
// a reader on another thread, which reads what has come and waits for more. The bytes lie in one
// block that never moves: when the answer's length is known, a block of that size (from the
// heap, whose freed blocks the next answer takes over without new page faults); otherwise an
// address range as large as the answer may grow, of which only the pages written take memory.
class ArrivingAnswer : public ArrivingText {
  public:
    // capacity: the most bytes the answer may have; exact: that it has just that many.
    ArrivingAnswer(std::size_t capacity, bool exact);
    ~ArrivingAnswer() override;
    ArrivingAnswer(const ArrivingAnswer&) = delete;
    ArrivingAnswer& operator=(const ArrivingAnswer&) = delete;

    // False when no block could be had for the capacity.
    bool usable() const { return block_ != nullptr; }

    // The transfer's side. False when the bytes do not fit the capacity (nothing is added).
    bool append(const char* data, std::size_t size);
    // No more bytes come; a waiting reader sees the end.
    void finish();

    // The reader's side.
    std::string_view wait_beyond(std::size_t size) override;

  private:
    char* block_ = nullptr;
    std::size_t capacity_ = 0;
    bool mapped_ = false;    // block_ is an address range of its own, else a heap block
    std::size_t added_ = 0;  // the transfer's count, published to the reader as size_

    std::mutex mutex_;
    std::condition_variable grown_;
    std::size_t size_ = 0;
    bool finished_ = false;
    // The size at which a waiting reader is woken (none is waiting: never).
    std::size_t wake_at_;
};
