#include "core/items/item_list.h"

#include <string>

ItemList::ItemList(std::initializer_list<Item> items) {
    for (const Item& item : items) {
        for (const ItemValue& value : item) add_value(value);
        end_item();
    }
}

ItemList::ItemList(const std::vector<Item>& items) {
    for (const Item& item : items) {
        for (const ItemValue& value : item) add_value(value);
        end_item();
    }
}

std::size_t ItemList::value_count(std::size_t item) const {
    std::size_t count = columns_.size();
    while (count > 0 && columns_[count - 1].kind(item) == ValueKind::none) --count;
    return count;
}

ItemValue ItemList::value(std::size_t item, std::size_t index) const {
    switch (kind(item, index)) {
        case ValueKind::integer:
            return integer(item, index);
        case ValueKind::real:
            return real(item, index);
        case ValueKind::text:
            return std::string(text(item, index));
        case ValueKind::none:
            break;
    }
    return std::string();
}

Item ItemList::operator[](std::size_t item) const {
    Item values;
    const std::size_t count = value_count(item);
    values.reserve(count);
    for (std::size_t index = 0; index < count; ++index) values.push_back(value(item, index));
    return values;
}

void ItemList::add_value(const ItemValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value))
        add_integer(*number);
    else if (const auto* real = std::get_if<double>(&value))
        add_real(*real);
    else
        add_text(std::get<std::string>(value));
}

void ItemList::pad_item() {
    for (std::size_t index = cursor_; index < columns_.size(); ++index) columns_[index].add_none();
}

void ItemList::append(const ItemList& other) {
    // Column by column: each column's entries come out as item by item, the columns only one
    // list has padded with none.
    while (columns_.size() < other.columns_.size()) add_column();
    for (std::size_t index = 0; index < columns_.size(); ++index) {
        if (index < other.columns_.size()) {
            columns_[index].append(other.columns_[index]);
        } else {
            for (std::size_t item = 0; item < other.size_; ++item) columns_[index].add_none();
        }
    }
    size_ += other.size_;
}

void ItemList::add_column() {
    columns_.emplace_back();
    for (std::size_t item = 0; item < size_; ++item) columns_.back().add_none();
}

bool operator==(const ItemList& a, const ItemList& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t item = 0; item < a.size(); ++item)
        if (a[item] != b[item]) return false;
    return true;
}
