#include "http/body_budget.h"

#include <utility>

BodyBudget::Reservation::Reservation(Reservation&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)),
      client_(std::move(other.client_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

BodyBudget::Reservation& BodyBudget::Reservation::operator=(Reservation&& other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        client_ = std::move(other.client_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

BodyBudget::Shortage BodyBudget::Reservation::grow(std::uint64_t bytes) {
    if (budget_ == nullptr) return Shortage::Budget;
    const Shortage shortage = budget_->take(client_, bytes);
    if (shortage == Shortage::None) bytes_ += bytes;
    return shortage;
}

void BodyBudget::Reservation::release() {
    if (budget_ != nullptr && bytes_ > 0) budget_->give_back(client_, bytes_);
    bytes_ = 0;
}

BodyBudget::Shortage BodyBudget::take(const std::string& client, std::uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t in_use = in_use_.load();
    if (bytes > capacity_ - in_use) {
        ++refused_for_budget_;
        return Shortage::Budget;
    }
    const auto held = held_.find(client);
    const std::uint64_t of_client = held == held_.end() ? 0 : held->second;
    if (bytes > per_client_ - of_client) {
        ++refused_for_share_;
        return Shortage::ClientShare;
    }
    held_[client] = of_client + bytes;
    in_use_.store(in_use + bytes);
    return Shortage::None;
}

void BodyBudget::give_back(const std::string& client, std::uint64_t bytes) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto held = held_.find(client);
    if (held != held_.end()) {
        held->second -= bytes;
        if (held->second == 0) held_.erase(held);
    }
    in_use_.store(in_use_.load() - bytes);
}
