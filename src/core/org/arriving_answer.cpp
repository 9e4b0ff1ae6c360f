#include "core/org/arriving_answer.h"

#include <sys/mman.h>

#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// A waiting reader is woken once this much more has come (or the answer has ended), not for
// every piece the transfer hands on: fewer wake-ups, and each finds enough to read.
constexpr std::size_t kWakeBytes = 64 * 1024;

}  // namespace

ArrivingAnswer::ArrivingAnswer(std::size_t capacity, bool exact)
    : capacity_(capacity), wake_at_(kNever) {
    if (exact) {
        // One byte more, so that even an empty answer has a block to point into.
        block_ = new (std::nothrow) char[capacity + 1];
        return;
    }
    void* range = mmap(nullptr, capacity + 1, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return;
    block_ = static_cast<char*>(range);
    mapped_ = true;
}

ArrivingAnswer::~ArrivingAnswer() {
    if (mapped_)
        munmap(block_, capacity_ + 1);
    else
        delete[] block_;
}

bool ArrivingAnswer::append(const char* data, std::size_t size) {
    if (size > capacity_ - added_) return false;
    // Beyond what the reader may look at: copied without the lock.
    std::memcpy(block_ + added_, data, size);
    added_ += size;
    const std::lock_guard<std::mutex> lock(mutex_);
    size_ = added_;
    if (size_ >= wake_at_ || size_ == capacity_) grown_.notify_one();
    return true;
}

void ArrivingAnswer::finish() {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    grown_.notify_one();
}

std::string_view ArrivingAnswer::wait_beyond(std::size_t size) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (size_ <= size && !finished_) {
        wake_at_ = size + kWakeBytes;
        grown_.wait(lock, [&] { return size_ >= wake_at_ || size_ == capacity_ || finished_; });
        wake_at_ = kNever;
    }
    return std::string_view(block_, size_);
}
