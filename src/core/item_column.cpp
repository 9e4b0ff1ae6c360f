#include "item_column.h"

#include <cstring>

namespace {

template <typename To, typename From>
To bit_copy(const From& from) {
    static_assert(sizeof(To) == sizeof(From), "same size");
    To to;
    std::memcpy(&to, &from, sizeof to);
    return to;
}

}  // namespace

void ItemColumn::add_integer(std::int64_t value) {
    add_number(ValueKind::integer, bit_copy<std::uint64_t>(value));
}

void ItemColumn::add_real(double value) {
    add_number(ValueKind::real, bit_copy<std::uint64_t>(value));
}

void ItemColumn::add_number(ValueKind kind, std::uint64_t bits) {
    if (!holds_only(kind)) prepare_for(kind);
    numbers_.push_back(bits);
    ++size_;
}

void ItemColumn::add_text(std::string_view value) {
    if (!holds_only(ValueKind::text)) {
        prepare_for(ValueKind::text);
        if (mixed_) numbers_.push_back(texts_.size());
    }
    texts_.add(value);
    ++size_;
}

void ItemColumn::add_none() {
    if (!holds_only(ValueKind::none)) prepare_for(ValueKind::none);
    if (mixed_) numbers_.push_back(0);
    ++size_;
}

void ItemColumn::prepare_for(ValueKind kind) {
    if (mixed_) {
        kinds_.push_back(kind);
        return;
    }
    if (size_ == 0) {
        kind_ = kind;
        return;
    }
    if (kind_ == kind) return;
    // From here on each entry says what it is; a text's place in texts_ is kept beside it.
    kinds_.assign(size_, kind_);
    if (kind_ == ValueKind::text) {
        numbers_.resize(size_);
        for (std::size_t i = 0; i < size_; ++i) numbers_[i] = i;
    } else if (kind_ == ValueKind::none) {
        numbers_.assign(size_, 0);
    }
    mixed_ = true;
    kinds_.push_back(kind);
}

std::int64_t ItemColumn::integer(std::size_t index) const {
    return bit_copy<std::int64_t>(numbers_[index]);
}

double ItemColumn::real(std::size_t index) const { return bit_copy<double>(numbers_[index]); }

std::string_view ItemColumn::text(std::size_t index) const {
    return texts_.at(mixed_ ? static_cast<std::size_t>(numbers_[index]) : index);
}
