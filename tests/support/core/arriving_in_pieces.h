#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "common/json/json_reader.h"

// A text that arrives piece by piece on the reader's own thread: each wait brings the next
// piece, of the sizes given in turn (round and round; a size of 0 counts as 1).
class ArrivingInPieces : public ArrivingText {
  public:
    ArrivingInPieces(std::string_view text, std::vector<std::size_t> sizes)
        : text_(text), sizes_(std::move(sizes)) {}

    std::string_view wait_beyond(std::size_t size) override {
        while (arrived_ <= size && arrived_ < text_.size()) {
            const std::size_t piece = sizes_.empty() ? 1 : std::max<std::size_t>(sizes_[next_], 1);
            if (!sizes_.empty()) next_ = (next_ + 1) % sizes_.size();
            arrived_ = std::min(text_.size(), arrived_ + piece);
        }
        return text_.substr(0, arrived_);
    }

  private:
    std::string_view text_;
    std::vector<std::size_t> sizes_;
    std::size_t next_ = 0;
    std::size_t arrived_ = 0;
};
