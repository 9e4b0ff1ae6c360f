#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// An array that grows by fixed chunks: appending never moves what is already there, and each
// chunk is small enough to come from the heap, whose freed chunks the next list of a reload
// takes over without new page faults. Memory is touched only where entries are written.
template <typename T>
class ChunkedArray {
  public:
    static constexpr std::size_t chunk_bits = 13;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void push_back(T value) {
        const std::size_t offset = size_ & (chunk_size - 1);
        if (offset == 0) chunks_.emplace_back(new T[chunk_size]);
        chunks_.back()[offset] = value;
        ++size_;
    }

    T operator[](std::size_t index) const {
        return chunks_[index >> chunk_bits][index & (chunk_size - 1)];
    }
    T& operator[](std::size_t index) {
        return chunks_[index >> chunk_bits][index & (chunk_size - 1)];
    }

  private:
    // new T[] leaves the entries unwritten, so a chunk's untouched pages cost nothing.
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::size_t size_ = 0;
};
