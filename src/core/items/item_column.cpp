#include "core/items/item_column.h"

#include <cstring>

namespace {

template <typename To>
To bits_as(std::uint64_t bits) {
    static_assert(sizeof(To) == sizeof bits, "eight bytes");
    To to;
    std::memcpy(&to, &bits, sizeof to);
    return to;
}

}  // namespace

void ItemColumn::prepare_for_text() {
    prepare_for(ValueKind::text);
    if (mixed_) numbers_.push_back(texts_.size());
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
    // From here on each entry says what it is; a text's place in texts_ is kept beside it.
    for (std::size_t i = 0; i < size_; ++i) kinds_.push_back(kind_);
    if (kind_ == ValueKind::text) {
        for (std::size_t i = 0; i < size_; ++i) numbers_.push_back(i);
    } else if (kind_ == ValueKind::none) {
        for (std::size_t i = 0; i < size_; ++i) numbers_.push_back(0);
    }
    mixed_ = true;
    kinds_.push_back(kind);
}

void ItemColumn::append(const ItemColumn& other) {
    if (!other.mixed_ && other.kind_ == ValueKind::text) {
        if (!holds_only(ValueKind::text)) {
            for (std::size_t i = 0; i < other.size_; ++i) add_text(other.text(i));
            return;
        }
        texts_.append(other.texts_);
        size_ += other.size_;
        return;
    }
    for (std::size_t i = 0; i < other.size_; ++i) {
        switch (other.kind(i)) {
            case ValueKind::integer:
                add_integer(other.integer(i));
                break;
            case ValueKind::real:
                add_real(other.real(i));
                break;
            case ValueKind::text:
                add_text(other.text(i));
                break;
            case ValueKind::none:
                add_none();
                break;
        }
    }
}

std::int64_t ItemColumn::integer(std::size_t index) const {
    return bits_as<std::int64_t>(numbers_[index]);
}

double ItemColumn::real(std::size_t index) const { return bits_as<double>(numbers_[index]); }

std::string_view ItemColumn::text(std::size_t index) const {
    return texts_.at(mixed_ ? static_cast<std::size_t>(numbers_[index]) : index);
}
