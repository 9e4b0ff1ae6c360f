#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/items/item.h"
#include "core/items/item_column.h"

// The items a read returns, in both modes: local rows (five values in column order) and server
// items (their members' values in the server's order). The n-th values of all items form one
// compact column (item_column.h), so 100k rows cost little more than their raw bytes and no
// allocation per row.
//
// Built one item at a time: its values in order through add_*, then end_item().
class ItemList {
  public:
    ItemList() = default;
    ItemList(std::initializer_list<Item> items);
    // Implicit, so a list compares with literal items.
    ItemList(const std::vector<Item>& items);  // NOLINT(google-explicit-constructor)

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // How many values the item has (a server item: its members).
    std::size_t value_count(std::size_t item) const;

    // none for an index at or beyond the item's value count.
    ValueKind kind(std::size_t item, std::size_t index) const {
        return index < columns_.size() ? columns_[index].kind(item) : ValueKind::none;
    }
    // Each for a value of that kind only.
    std::int64_t integer(std::size_t item, std::size_t index) const {
        return columns_[index].integer(item);
    }
    double real(std::size_t item, std::size_t index) const { return columns_[index].real(item); }
    std::string_view text(std::size_t item, std::size_t index) const {
        return columns_[index].text(item);
    }
    // Any value, copied out; an empty text for none.
    ItemValue value(std::size_t item, std::size_t index) const;
    // One item's values, copied out.
    Item operator[](std::size_t item) const;

    // Walks the items, each copied out as an Item.
    class const_iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Item;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Item;

        const_iterator(const ItemList* list, std::size_t item) : list_(list), item_(item) {}
        Item operator*() const { return (*list_)[item_]; }
        const_iterator& operator++() {
            ++item_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return item_ == other.item_; }
        bool operator!=(const const_iterator& other) const { return item_ != other.item_; }

      private:
        const ItemList* list_;
        std::size_t item_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    void add_integer(std::int64_t value) { next_column().add_integer(value); }
    void add_real(double value) { next_column().add_real(value); }
    void add_text(std::string_view value) { next_column().add_text(value); }
    void add_value(const ItemValue& value);
    void end_item() {
        if (columns_.begin() + static_cast<std::ptrdiff_t>(cursor_) != columns_.end()) pad_item();
        cursor_ = 0;
        ++size_;
    }
    // Every item of another list after these, as if added one by one (between items only).
    void append(const ItemList& other);

    friend bool operator==(const ItemList& a, const ItemList& b);
    friend bool operator!=(const ItemList& a, const ItemList& b) { return !(a == b); }

  private:
    // Compares positions rather than counts: the column count would take a division by the
    // size of a column for every value read.
    ItemColumn& next_column() {
        if (columns_.begin() + static_cast<std::ptrdiff_t>(cursor_) == columns_.end()) add_column();
        return columns_[cursor_++];
    }
    // Gives the columns this item has no value for their none.
    void pad_item();
    // A column for a value position no earlier item had: those items lack the value.
    void add_column();

    std::vector<ItemColumn> columns_;
    std::size_t size_ = 0;    // finished items
    std::size_t cursor_ = 0;  // values given so far for the item being built
};
