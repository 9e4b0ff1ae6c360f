#include "http/body_budget.h"

#include <utility>

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void BodyBudget::Reservation::release() {
    if (budget_ != nullptr) budget_->free_ += bytes_;
    budget_ = nullptr;
    bytes_ = 0;
}

std::optional<BodyBudget::Reservation> BodyBudget::reserve(std::uint64_t bytes) {
    std::uint64_t free = free_.load();
    do {
        if (free < bytes) return std::nullopt;
    } while (!free_.compare_exchange_weak(free, free - bytes));
    return Reservation(this, bytes);
}
