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

std::optional<ConnectionCaps::Ticket> ConnectionCaps::admit(const std::string& address,
                                                            std::string& refusal) {
    std::lock_guard<std::mutex> guard(lock_);
    if (total_ >= total_cap_) {
        refusal = std::to_string(total_) + " connections are open (--max-connections)";
        return std::nullopt;
    }
    if (per_address_cap_ != 0) {
        std::size_t& count = per_address_[address];
        if (count >= per_address_cap_) {
            refusal = std::to_string(count) +
                      " connections from that address are open (--max-connections-per-address)";
            return std::nullopt;
        }
        ++count;
    }
    ++total_;
    return Ticket(this, per_address_cap_ != 0 ? address : std::string());
}

std::size_t ConnectionCaps::open() const {
    std::lock_guard<std::mutex> guard(lock_);
    return total_;
}

void ConnectionCaps::release(const std::string& address) {
    std::lock_guard<std::mutex> guard(lock_);
    --total_;
    if (per_address_cap_ == 0) return;
    const auto found = per_address_.find(address);
    if (found != per_address_.end() && --found->second == 0) per_address_.erase(found);
}
