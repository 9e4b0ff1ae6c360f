#include "core/items/text_column.h"

#include <algorithm>
#include <cstring>
#include <utility>

void TextColumn::add_other(std::string_view text) {
    if (repeated_) {
        if (count_ == 0) repeated_text_.assign(text.data(), text.size());
        if (text == std::string_view(repeated_text_)) {
            ++count_;
            return;
        }
        spread();
    }
    append(text);
    ++count_;
}

TextColumn& TextColumn::operator=(TextColumn&& other) noexcept {
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    ends_ = std::move(other.ends_);
    next_ = std::exchange(other.next_, nullptr);
    room_ = std::exchange(other.room_, 0);
    repeated_text_ = std::move(other.repeated_text_);
    other.repeated_text_.clear();
    count_ = std::exchange(other.count_, 0);
    repeated_ = std::exchange(other.repeated_, true);
    return *this;
}

std::string_view TextColumn::at(std::size_t index) const {
    if (repeated_) return repeated_text_;
    // The last chunk whose first text is at or before the index holds it.
    const auto after = std::upper_bound(
        chunks_.begin(), chunks_.end(), index,
        [](std::size_t wanted, const Chunk& chunk) { return wanted < chunk.first; });
    const Chunk& chunk = *(after - 1);
    if (chunk.single) return std::string_view(chunk.bytes.get(), chunk.single);
    const std::size_t start = index == chunk.first ? 0 : ends_[index - 1];
    return std::string_view(chunk.bytes.get() + start, ends_[index] - start);
}

void TextColumn::append(std::string_view text) {
    if (text.size() > chunk_bytes) {
        Chunk chunk;
        chunk.bytes.reset(new char[text.size()]);
        std::memcpy(chunk.bytes.get(), text.data(), text.size());
        chunk.first = count_;
        chunk.single = text.size();
        chunks_.push_back(std::move(chunk));
        ends_.push_back(0);
        // The next text starts a chunk of the usual size.
        next_ = nullptr;
        room_ = 0;
        return;
    }
    // Strictly less, so that even an empty text never lands where there is no chunk.
    if (text.size() >= room_) {
        Chunk chunk;
        chunk.bytes.reset(new char[chunk_bytes]);
        chunk.first = count_;
        next_ = chunk.bytes.get();
        room_ = chunk_bytes;
        chunks_.push_back(std::move(chunk));
    }
    if (!text.empty()) std::memcpy(next_, text.data(), text.size());
    next_ += text.size();
    room_ -= text.size();
    ends_.push_back(static_cast<std::uint16_t>(chunk_bytes - room_));
}

void TextColumn::append(const TextColumn& other) {
    if (other.repeated_) {
        for (std::size_t i = 0; i < other.count_; ++i) add(other.repeated_text_);
        return;
    }
    // Chunk by chunk, each text's end read in turn, not searched for.
    for (std::size_t c = 0; c < other.chunks_.size(); ++c) {
        const Chunk& chunk = other.chunks_[c];
        const std::size_t last =
            c + 1 < other.chunks_.size() ? other.chunks_[c + 1].first : other.count_;
        if (chunk.single) {
            add(std::string_view(chunk.bytes.get(), chunk.single));
            continue;
        }
        std::size_t start = 0;
        for (std::size_t index = chunk.first; index < last; ++index) {
            const std::size_t end = other.ends_[index];
            add(std::string_view(chunk.bytes.get() + start, end - start));
            start = end;
        }
    }
}

void TextColumn::spread() {
    repeated_ = false;
    const std::size_t copies = count_;
    count_ = 0;
    for (; count_ < copies; ++count_) append(repeated_text_);
    repeated_text_ = std::string();
}
