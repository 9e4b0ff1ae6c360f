#include "text_column.h"

#include <algorithm>
#include <cstring>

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

std::string_view TextColumn::at(std::size_t index) const {
    if (repeated_) return repeated_text_;
    // The last chunk whose first text is at or before the index holds it.
    const auto after = std::upper_bound(
        chunks_.begin(), chunks_.end(), index,
        [](std::size_t wanted, const Chunk& chunk) { return wanted < chunk.first; });
    const Chunk& chunk = *(after - 1);
    if (chunk.single) return std::string_view(chunk.bytes.get(), chunk.used);
    const std::size_t start = index == chunk.first ? 0 : ends_[index - 1];
    return std::string_view(chunk.bytes.get() + start, ends_[index] - start);
}

void TextColumn::append(std::string_view text) {
    const bool single = text.size() > chunk_bytes;
    if (single || chunks_.empty() || chunks_.back().single ||
        chunks_.back().used + text.size() > chunk_bytes) {
        Chunk chunk;
        chunk.bytes.reset(new char[single ? text.size() : chunk_bytes]);
        chunk.first = count_;
        chunk.single = single;
        chunks_.push_back(std::move(chunk));
    }
    Chunk& chunk = chunks_.back();
    if (!text.empty()) std::memcpy(chunk.bytes.get() + chunk.used, text.data(), text.size());
    chunk.used += text.size();
    ends_.push_back(single ? 0 : static_cast<std::uint16_t>(chunk.used));
}

void TextColumn::spread() {
    repeated_ = false;
    const std::size_t copies = count_;
    count_ = 0;
    for (; count_ < copies; ++count_) append(repeated_text_);
    repeated_text_ = std::string();
}
