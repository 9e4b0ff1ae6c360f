#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// How many connections are open, in all and per client address, against the caps. A connection
// is admitted with a ticket that counts it until the ticket goes. The client address is the one
// the session knows its client by: the socket's, or for a connection from a balancer the one its
// PROXY header carries, which counts from when the header has been read.
class ConnectionCaps {
  public:
    class Ticket {
      public:
        Ticket(ConnectionCaps* caps, std::string address)
            : caps_(caps), address_(std::move(address)) {}
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { release(); }

        // Counts the connection against the client address from now on (it was admitted with
        // none); false with refusal set, and nothing changed, when that address is at its cap.
        bool take_address(const std::string& address, std::string& refusal);

      private:
        void release();

        ConnectionCaps* caps_;
        std::string address_;
    };

    // per_address 0: no cap per address.
    ConnectionCaps(std::size_t total, std::size_t per_address)
        : total_cap_(total), per_address_cap_(per_address) {}
    ConnectionCaps(const ConnectionCaps&) = delete;
    ConnectionCaps& operator=(const ConnectionCaps&) = delete;

    // A ticket for one more connection from the address, or nullopt with refusal saying which
    // cap it is past.
    std::optional<Ticket> admit(const std::string& address, std::string& refusal);
    // The same for a connection whose client address is not known yet: counted in all only.
    std::optional<Ticket> admit_unaddressed(std::string& refusal);

    std::size_t open() const;

  private:
    bool count_address(const std::string& address, std::string& refusal);
    void release(const std::string& address);

    std::size_t total_cap_;
    std::size_t per_address_cap_;
    mutable std::mutex lock_;
    std::size_t total_ = 0;
    std::unordered_map<std::string, std::size_t> per_address_;
};
