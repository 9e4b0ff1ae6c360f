#include "http/connection_caps.h"

#include <utility>

ConnectionCaps::Ticket::Ticket(Ticket&& other) noexcept
    : caps_(std::exchange(other.caps_, nullptr)), address_(std::move(other.address_)) {}

ConnectionCaps::Ticket& ConnectionCaps::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        caps_ = std::exchange(other.caps_, nullptr);
        address_ = std::move(other.address_);
    }
    return *this;
}

void ConnectionCaps::Ticket::release() {
    if (caps_ != nullptr) caps_->release(address_);
    caps_ = nullptr;
}

bool ConnectionCaps::Ticket::take_address(const std::string& address, std::string& refusal) {
    if (caps_ == nullptr || !address_.empty()) return true;
    if (!caps_->count_address(address, refusal)) return false;
    if (caps_->per_address_cap_ != 0) address_ = address;
    return true;
}

bool ConnectionCaps::count_address(const std::string& address, std::string& refusal) {
    std::lock_guard<std::mutex> guard(lock_);
    if (per_address_cap_ == 0) return true;
    std::size_t& count = per_address_[address];
    if (count >= per_address_cap_) {
        refusal = std::to_string(count) +
                  " connections from that address are open (--max-connections-per-address)";
        return false;
    }
    ++count;
    return true;
}

std::optional<ConnectionCaps::Ticket> ConnectionCaps::admit_unaddressed(std::string& refusal) {
    std::lock_guard<std::mutex> guard(lock_);
    if (total_ >= total_cap_) {
        refusal = std::to_string(total_) + " connections are open (--max-connections)";
        return std::nullopt;
    }
    ++total_;
    return Ticket(this, std::string());
}

std::optional<ConnectionCaps::Ticket> ConnectionCaps::admit(const std::string& address,
                                                            std::string& refusal) {
    std::optional<Ticket> ticket = admit_unaddressed(refusal);
    if (ticket && !ticket->take_address(address, refusal)) return std::nullopt;
    return ticket;
}

std::size_t ConnectionCaps::open() const {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

void ConnectionCaps::release(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    --total_;
    if (per_address_cap_ == 0 || address.empty()) return;
    const auto found = per_address_.find(address);
    if (found != per_address_.end() && --found->second == 0) per_address_.erase(found);
}
