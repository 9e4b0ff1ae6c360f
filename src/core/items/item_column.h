#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/items/chunked_array.h"
#include "core/items/text_column.h"

// What one value of an item is; none where an item has fewer values than another of its list.
enum class ValueKind : std::uint8_t { none, integer, real, text };

// The n-th values of every item of a list, one entry per item. While all entries are of one kind
// they cost only their value: eight bytes for a number, a text its bytes and offset. A column
// that meets a second kind (a value stored unlike its declared type, server members of mixed
// kinds, an item without this value) keeps a kind byte per entry from then on.
class ItemColumn {
  public:
    // Inline while the column holds one kind; the first entry of another kind goes the long way.
    void add_integer(std::int64_t value) { add_number(ValueKind::integer, bit_copy(value)); }
    void add_real(double value) { add_number(ValueKind::real, bit_copy(value)); }
    void add_text(std::string_view value) {
        if (!holds_only(ValueKind::text)) prepare_for_text();
        texts_.add(value);
        ++size_;
    }
    void add_none();
    // Every entry of another column after these, as if added one by one.
    void append(const ItemColumn& other);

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
    void prepare_for_text();
    void add_number(ValueKind kind, std::uint64_t bits) {
        if (!holds_only(kind)) prepare_for(kind);
        numbers_.push_back(bits);
        ++size_;
    }
    template <typename From>
    static std::uint64_t bit_copy(const From& from) {
        static_assert(sizeof(From) == sizeof(std::uint64_t), "eight bytes");
        std::uint64_t bits;
        std::memcpy(&bits, &from, sizeof bits);
        return bits;
    }

    ValueKind kind_ = ValueKind::none;  // of every entry while not mixed
    bool mixed_ = false;
    std::size_t size_ = 0;
    // The bits of each integer or real; in a mixed column also each text's index in texts_.
    ChunkedArray<std::uint64_t> numbers_;
    ChunkedArray<ValueKind> kinds_;  // mixed columns only
    TextColumn texts_;
};
