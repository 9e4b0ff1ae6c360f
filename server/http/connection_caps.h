#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

// How many connections are open, in all, per client address and per network (address_prefix),
// and how many of them are still in their TLS handshake, against the caps. A connection is
// admitted with a ticket that counts it until the ticket goes.
//
// Handshakes have a cap of their own, below the one in all. When either is reached, a
// connection still in its handshake is closed to make room for the new one: the oldest of the
// network that holds the most handshakes. So connections that never finish a handshake cannot
// keep out a client that does, however fast they are reopened, and the newcomer from a network
// of its own is never the one closed; a connection past its handshake is never closed for
// another.
//
// The client address is the one the session knows its client by: the socket's, or for a
// connection from a balancer the one its PROXY header carries. Such a connection is admitted
// under the balancer's address without the per-address and per-network caps, and counted
// against its client's once the header has said which (Ticket::take_address).
class ConnectionCaps {
  public:
    struct Caps {
        std::size_t total = 1024;
        std::size_t per_address = 64;  // 0: none
        std::size_t per_prefix = 256;  // 0: none
        std::size_t in_handshake = 256;
    };

    // Connections refused or closed since the start, by the cap that did it.
    struct Counts {
        std::uint64_t past_total = 0;
        std::uint64_t past_per_address = 0;
        std::uint64_t past_per_prefix = 0;
        // Closed in their handshake to make room for a newer connection.
        std::uint64_t handshakes_closed = 0;
    };

  private:
    struct Entry;

  public:
    class Ticket {
      public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket();

        // Once the connection can be closed: how to close it, from any thread, when it is
        // chosen to make room. False when it was chosen already: it is to be closed now.
        bool close_with(std::function<void()> close);
        // Its handshake is done: it is never closed to make room from now on. False when it was
        // chosen to make room meanwhile.
        bool handshake_done();
        // Counts a connection admitted from a balancer against its client's address and network
        // from now on. False, with refusal set and nothing changed, when that address or network
        // is at its cap, or (refusal empty) when it was chosen to make room meanwhile.
        bool take_address(const std::string& address, std::string& refusal);

      private:
        friend class ConnectionCaps;
        Ticket(ConnectionCaps* caps, std::unique_ptr<Entry> entry);
        void release();

        ConnectionCaps* caps_ = nullptr;
        std::unique_ptr<Entry> entry_;
    };

    struct Admission {
        std::optional<Ticket> ticket;
        // Without a ticket: which cap the connection is past, and how far.
        std::string refusal;
        // When a handshake was closed to make room: its address, and the cap that was reached.
        std::string made_room;
        std::string cap_reached;
    };

    explicit ConnectionCaps(Caps caps) : caps_(caps) {}
    ConnectionCaps(const ConnectionCaps&) = delete;
    ConnectionCaps& operator=(const ConnectionCaps&) = delete;

    // from_balancer: the address is a balancer's, and the client's comes later.
    Admission admit(const std::string& address, bool from_balancer = false);

    // Connections with a ticket, those chosen to make room and not yet gone included.
    std::size_t open() const;
    std::size_t in_handshake() const;
    Counts counts() const;

  private:
    struct Network {
        std::size_t open = 0;
        std::list<Entry*> handshakes;  // oldest first
    };
    // Networks with handshakes, ordered so the last is the one to take room from: most
    // handshakes, then the oldest one.
    using Rank = std::tuple<std::size_t, std::uint64_t, std::string>;

    Rank rank(const std::string& prefix, const Network& network) const;
    void join_handshakes(Entry& entry);
    void leave_handshakes(Entry& entry);
    Entry* choose_to_close();
    void release(Entry& entry);
    // Takes the entry out of its address's and network's counts.
    void forget_address(const Entry& entry);
    bool close_with(Entry& entry, std::function<void()> close);
    bool handshake_done(Entry& entry);
    bool take_address(Entry& entry, const std::string& address, std::string& refusal);
    // Why the address or network may take no more connections (counted), or "".
    std::string past_client_caps(const std::string& address, const std::string& prefix);

    const Caps caps_;
    mutable std::mutex lock_;
    std::uint64_t admitted_ = 0;
    std::size_t open_ = 0;
    std::size_t live_ = 0;  // open and not chosen to make room
    std::size_t handshaking_ = 0;
    std::unordered_map<std::string, std::size_t> per_address_;
    std::unordered_map<std::string, Network> networks_;
    std::set<Rank> ranks_;
    Counts counts_;
};
