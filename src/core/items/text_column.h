#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/items/chunked_array.h"

// Texts kept back to back in 64 KiB chunks, with the end of each within its chunk: a short text
// costs its bytes and two bytes more, and appending never moves what is already stored. A text
// longer than a chunk gets a chunk of its own. While every text added is the same one (the
// organisation id of local rows is always ""), only that one copy and the count are kept.
class TextColumn {
  public:
    TextColumn() = default;
    // A moved-from column is empty and may be filled again.
    TextColumn(TextColumn&& other) noexcept { *this = std::move(other); }
    TextColumn& operator=(TextColumn&& other) noexcept;

    // Inline for the common cases: the same text again, or a short one that fits the chunk.
    void add(std::string_view text) {
        if (repeated_) {
            if (count_ > 0 && text == std::string_view(repeated_text_)) {
                ++count_;
                return;
            }
        } else if (text.size() < room_) {
            if (!text.empty()) std::memcpy(next_, text.data(), text.size());
            next_ += text.size();
            room_ -= text.size();
            ends_.push_back(static_cast<std::uint16_t>(chunk_bytes - room_));
            ++count_;
            return;
        }
        add_other(text);
    }
    std::string_view at(std::size_t index) const;
    std::size_t size() const { return count_; }
    // Every text of another column after these, as if added one by one.
    void append(const TextColumn& other);

  private:
    static constexpr std::size_t chunk_bytes = 0xFFFF;  // every end within a chunk fits 16 bits

    struct Chunk {
        std::unique_ptr<char[]> bytes;
        std::size_t first = 0;   // index of the chunk's first text
        std::size_t single = 0;  // the size of its one text, in a chunk of its own; else 0
    };

    void add_other(std::string_view text);
    void append(std::string_view text);
    // Leaves the one-repeated-text form: writes out the copies it stood for.
    void spread();

    std::vector<Chunk> chunks_;
    ChunkedArray<std::uint16_t> ends_;  // unused for a text in a chunk of its own
    char* next_ = nullptr;              // where the next text goes in the last chunk
    std::size_t room_ = 0;              // bytes left there; 0 also when there is no such chunk
    std::string repeated_text_;
    std::size_t count_ = 0;
    bool repeated_ = true;  // every text so far equals repeated_text_
};
