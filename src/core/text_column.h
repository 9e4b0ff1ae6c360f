#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Texts kept back to back in one buffer, with the end of each in an offset array: a text costs
// its bytes and four bytes of offset (eight once the buffer passes 4 GiB). While every text
// added is the same one (the organisation id of local rows is always ""), only that one copy
// and the count are kept.
class TextColumn {
  public:
    void add(std::string_view text);
    std::string_view at(std::size_t index) const;
    std::size_t size() const { return count_; }

  private:
    std::size_t end(std::size_t index) const {
        return wide_ends_.empty() ? ends_[index] : wide_ends_[index];
    }
    void append(std::string_view text);
    // Leaves the one-repeated-text form: writes out the copies it stood for.
    void spread();

    std::string bytes_;
    std::vector<std::uint32_t> ends_;
    std::vector<std::uint64_t> wide_ends_;  // replaces ends_ once the buffer passes 4 GiB
    std::size_t count_ = 0;
    bool repeated_ = true;  // every text so far equals bytes_
};
