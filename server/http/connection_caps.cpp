#include "http/connection_caps.h"

#include <limits>
#include <utility>

#include "http/address_prefix.h"

struct ConnectionCaps::Entry {
    std::string address;
    std::string prefix;
    std::uint64_t order = 0;
    bool handshaking = true;
    bool from_balancer = false;  // not counted against an address until take_address
    bool chosen = false;         // to make room: closing, no longer counted against the caps
    std::function<void()> close;
    std::list<Entry*>::iterator in_network;
};

ConnectionCaps::Ticket::Ticket(ConnectionCaps* caps, std::unique_ptr<Entry> entry)
    : caps_(caps), entry_(std::move(entry)) {}

ConnectionCaps::Ticket::Ticket(Ticket&& other) noexcept
    : caps_(std::exchange(other.caps_, nullptr)), entry_(std::move(other.entry_)) {}

ConnectionCaps::Ticket& ConnectionCaps::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        release();
        caps_ = std::exchange(other.caps_, nullptr);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

ConnectionCaps::Ticket::~Ticket() { release(); }

void ConnectionCaps::Ticket::release() {
    if (caps_ != nullptr && entry_) caps_->release(*entry_);
    caps_ = nullptr;
    entry_.reset();
}

bool ConnectionCaps::Ticket::close_with(std::function<void()> close) {
    return caps_ != nullptr && caps_->close_with(*entry_, std::move(close));
}

bool ConnectionCaps::Ticket::handshake_done() {
    return caps_ != nullptr && caps_->handshake_done(*entry_);
}

bool ConnectionCaps::Ticket::take_address(const std::string& address, std::string& refusal) {
    return caps_ != nullptr && caps_->take_address(*entry_, address, refusal);
}

ConnectionCaps::Rank ConnectionCaps::rank(const std::string& prefix, const Network& network) const {
    // Among networks with as many handshakes, the one whose oldest came first.
    return {network.handshakes.size(),
            std::numeric_limits<std::uint64_t>::max() - network.handshakes.front()->order, prefix};
}

void ConnectionCaps::join_handshakes(Entry& entry) {
    Network& network = networks_[entry.prefix];
    if (!network.handshakes.empty()) ranks_.erase(rank(entry.prefix, network));
    entry.in_network = network.handshakes.insert(network.handshakes.end(), &entry);
    ranks_.insert(rank(entry.prefix, network));
    ++handshaking_;
}

void ConnectionCaps::leave_handshakes(Entry& entry) {
    Network& network = networks_[entry.prefix];
    ranks_.erase(rank(entry.prefix, network));
    network.handshakes.erase(entry.in_network);
    if (!network.handshakes.empty()) ranks_.insert(rank(entry.prefix, network));
    entry.handshaking = false;
    --handshaking_;
}

ConnectionCaps::Entry* ConnectionCaps::choose_to_close() {
    if (ranks_.empty()) return nullptr;
    Entry* chosen = networks_[std::get<2>(*ranks_.rbegin())].handshakes.front();
    leave_handshakes(*chosen);
    chosen->chosen = true;
    --live_;
    ++counts_.handshakes_closed;
    return chosen;
}

std::string ConnectionCaps::past_client_caps(const std::string& address,
                                             const std::string& prefix) {
    const auto from = per_address_.find(address);
    const std::size_t from_address = from == per_address_.end() ? 0 : from->second;
    if (caps_.per_address != 0 && from_address >= caps_.per_address) {
        ++counts_.past_per_address;
        return std::to_string(from_address) +
               " connections from that address are open (--max-connections-per-address)";
    }
    const auto network = networks_.find(prefix);
    const std::size_t from_network = network == networks_.end() ? 0 : network->second.open;
    if (caps_.per_prefix != 0 && from_network >= caps_.per_prefix) {
        ++counts_.past_per_prefix;
        return std::to_string(from_network) + " connections from its network " + prefix +
               " are open (--max-connections-per-prefix)";
    }
    return {};
}

ConnectionCaps::Admission ConnectionCaps::admit(const std::string& address, bool from_balancer) {
    Admission admission;
    auto entry = std::make_unique<Entry>();
    entry->address = address;
    entry->prefix = address_prefix(address);
    entry->from_balancer = from_balancer;
    std::function<void()> close_chosen;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!from_balancer) admission.refusal = past_client_caps(address, entry->prefix);
        if (!admission.refusal.empty()) return admission;
        const bool handshakes_full = handshaking_ >= caps_.in_handshake;
        if (handshakes_full || live_ >= caps_.total) {
            Entry* chosen = choose_to_close();
            if (chosen == nullptr) {
                ++counts_.past_total;
                admission.refusal =
                    std::to_string(live_) + " connections are open (--max-connections)";
                return admission;
            }
            close_chosen = std::move(chosen->close);
            admission.made_room = chosen->address;
            admission.cap_reached = handshakes_full ? "--max-handshakes" : "--max-connections";
        }
        entry->order = ++admitted_;
        ++per_address_[address];
        ++networks_[entry->prefix].open;
        join_handshakes(*entry);
        ++open_;
        ++live_;
    }
    // Outside the lock: closing may run on this thread.
    if (close_chosen) close_chosen();
    admission.ticket = Ticket(this, std::move(entry));
    return admission;
}

bool ConnectionCaps::close_with(Entry& entry, std::function<void()> close) {
    std::lock_guard<std::mutex> guard(lock_);
    if (entry.chosen) return false;
    if (entry.handshaking) entry.close = std::move(close);
    return true;
}

bool ConnectionCaps::take_address(Entry& entry, const std::string& address, std::string& refusal) {
    std::lock_guard<std::mutex> guard(lock_);
    if (entry.chosen) return false;
    if (!entry.from_balancer) return true;
    const std::string prefix = address_prefix(address);
    refusal = past_client_caps(address, prefix);
    if (!refusal.empty()) return false;
    // The connection moves from the balancer's address and network to its client's, its place
    // among the handshakes with it.
    const bool handshaking = entry.handshaking;
    if (handshaking) leave_handshakes(entry);
    forget_address(entry);
    entry.address = address;
    entry.prefix = prefix;
    entry.from_balancer = false;
    ++per_address_[address];
    ++networks_[prefix].open;
    if (handshaking) {
        join_handshakes(entry);
        entry.handshaking = true;
    }
    return true;
}

bool ConnectionCaps::handshake_done(Entry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    if (entry.chosen) return false;
    if (entry.handshaking) leave_handshakes(entry);
    entry.close = nullptr;
    return true;
}

void ConnectionCaps::release(Entry& entry) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!entry.chosen) {
        if (entry.handshaking) leave_handshakes(entry);
        --live_;
    }
    --open_;
    forget_address(entry);
}

void ConnectionCaps::forget_address(const Entry& entry) {
    const auto address = per_address_.find(entry.address);
    if (address != per_address_.end() && --address->second == 0) per_address_.erase(address);
    const auto network = networks_.find(entry.prefix);
    if (network != networks_.end() && --network->second.open == 0 &&
        network->second.handshakes.empty())
        networks_.erase(network);
}

std::size_t ConnectionCaps::open() const {
    std::lock_guard<std::mutex> guard(lock_);
    return open_;
}

std::size_t ConnectionCaps::in_handshake() const {
    std::lock_guard<std::mutex> guard(lock_);
    return handshaking_;
}

ConnectionCaps::Counts ConnectionCaps::counts() const {
    std::lock_guard<std::mutex> guard(lock_);
    return counts_;
}
