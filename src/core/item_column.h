#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "text_column.h"

// What one value of an item is; none where an item has fewer values than another of its list.
enum class ValueKind : std::uint8_t { none, integer, real, text };

// The n-th values of every item of a list, one entry per item. While all entries are of one kind
// they cost only their value: eight bytes for a number, a text its bytes and offset. A column
// that meets a second kind (a value stored unlike its declared type, server members of mixed
// kinds, an item without this value) keeps a kind byte per entry from then on.
class ItemColumn {
  public:
    void add_integer(std::int64_t value);
    void add_real(double value);
    void add_text(std::string_view value);
    void add_none();

    std::size_t size() const { return size_; }
    ValueKind kind(std::size_t index) const { return mixed_ ? kinds_[index] : kind_; }
    // Each for an entry of that kind only.
    std::int64_t integer(std::size_t index) const;
    double real(std::size_t index) const;
    std::string_view text(std::size_t index) const;

  private:
    bool holds_only(ValueKind kind) const { return !mixed_ && kind_ == kind; }
    // Prepares for an entry of the given kind: the first entry sets the column's kind, another
    // kind switches to a kind per entry.
    void prepare_for(ValueKind kind);
    void add_number(ValueKind kind, std::uint64_t bits);

    ValueKind kind_ = ValueKind::none;  // of every entry while not mixed
    bool mixed_ = false;
    std::size_t size_ = 0;
    // The bits of each integer or real; in a mixed column also each text's index in texts_.
    std::vector<std::uint64_t> numbers_;
    std::vector<ValueKind> kinds_;  // mixed columns only
    TextColumn texts_;
};
