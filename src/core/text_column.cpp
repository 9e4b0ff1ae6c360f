#include "text_column.h"

#include <limits>

void TextColumn::add(std::string_view text) {
    if (repeated_) {
        if (count_ == 0) bytes_.assign(text.data(), text.size());
        if (text == std::string_view(bytes_)) {
            ++count_;
            return;
        }
        spread();
    }
    append(text);
    ++count_;
}

std::string_view TextColumn::at(std::size_t index) const {
    if (repeated_) return bytes_;
    const std::size_t start = index == 0 ? 0 : end(index - 1);
    return std::string_view(bytes_).substr(start, end(index) - start);
}

void TextColumn::append(std::string_view text) {
    bytes_.append(text.data(), text.size());
    if (wide_ends_.empty() && bytes_.size() > std::numeric_limits<std::uint32_t>::max()) {
        wide_ends_.assign(ends_.begin(), ends_.end());
        ends_ = {};
    }
    if (wide_ends_.empty())
        ends_.push_back(static_cast<std::uint32_t>(bytes_.size()));
    else
        wide_ends_.push_back(bytes_.size());
}

void TextColumn::spread() {
    const std::string repeated = std::move(bytes_);
    bytes_.clear();
    repeated_ = false;
    for (std::size_t i = 0; i < count_; ++i) append(repeated);
}
