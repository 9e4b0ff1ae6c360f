#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

// An array that grows by fixed chunks: appending never moves what is already there, and each
// chunk is small enough to come from the heap, whose freed chunks the next list of a reload
// takes over without new page faults. Memory is touched only where entries are written.
template <typename T>
class ChunkedArray {
  public:
    static constexpr std::size_t chunk_bits = 13;
    static constexpr std::size_t chunk_size = std::size_t{1} << chunk_bits;

    ChunkedArray() = default;
    // A moved-from array is empty and may be filled again.
    ChunkedArray(ChunkedArray&& other) noexcept { *this = std::move(other); }
    ChunkedArray& operator=(ChunkedArray&& other) noexcept {
        chunks_ = std::move(other.chunks_);
        other.chunks_.clear();
        next_ = std::exchange(other.next_, nullptr);
        chunk_end_ = std::exchange(other.chunk_end_, nullptr);
        return *this;
    }

    std::size_t size() const {
        return chunks_.empty() ? 0
                               : (chunks_.size() - 1) * chunk_size +
                                     static_cast<std::size_t>(next_ - chunks_.back().get());
    }
    bool empty() const { return chunks_.empty(); }

    void push_back(T value) {
        if (next_ == chunk_end_) add_chunk();
        *next_++ = value;
    }

    T operator[](std::size_t index) const {
        return chunks_[index >> chunk_bits][index & (chunk_size - 1)];
    }

  private:
    void add_chunk() {
        // new T[] leaves the entries unwritten, so a chunk's untouched pages cost nothing.
        chunks_.emplace_back(new T[chunk_size]);
        next_ = chunks_.back().get();
        chunk_end_ = next_ + chunk_size;
    }

    std::vector<std::unique_ptr<T[]>> chunks_;
    T* next_ = nullptr;  // where the next entry goes, in the last chunk
    T* chunk_end_ = nullptr;
};
