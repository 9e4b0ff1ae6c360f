#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

// What that many bytes of a body are counted as while it is read and handled: the bytes and,
// once parsed, the document made of them. Parsed, a user document takes about 3.3 times its
// text and item records about 4.6; bodies of tiny values up to 8.5, so the memory really used
// stays within a small multiple of the budget.
constexpr std::uint64_t body_reservation(std::uint64_t length) { return length * 4; }

// Memory for request bodies, shared by every connection. A body reserves its bytes as they
// arrive (never what its header merely declares) and gives them back once its answer is
// written; no client holds more than its share, so one client's bodies, however many and
// however slow, leave room for the others'.
class BodyBudget {
  public:
    enum class Shortage {
        None,
        Budget,       // every client's bodies together fill the budget
        ClientShare,  // this client's bodies fill its share
    };

    // Holds part of the budget for one client until it goes.
    class Reservation {
      public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { release(); }

        // Reserves that many more bytes, or nothing and says what is short.
        Shortage grow(std::uint64_t bytes);
        std::uint64_t bytes() const { return bytes_; }
        void release();

      private:
        friend class BodyBudget;
        Reservation(BodyBudget* budget, std::string client)
            : budget_(budget), client_(std::move(client)) {}

        BodyBudget* budget_ = nullptr;
        std::string client_;
        std::uint64_t bytes_ = 0;
    };

    // per_client: the most one client may hold at once.
    BodyBudget(std::uint64_t bytes, std::uint64_t per_client)
        : capacity_(bytes), per_client_(per_client) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // A reservation of nothing yet for the client (a certificate, or an address).
    Reservation open(std::string client) { return Reservation(this, std::move(client)); }

    std::uint64_t capacity() const { return capacity_; }
    std::uint64_t per_client() const { return per_client_; }
    std::uint64_t in_use() const { return in_use_.load(); }
    // Bodies cut short since the start, by what was short.
    std::uint64_t refused_for_budget() const { return refused_for_budget_.load(); }
    std::uint64_t refused_for_client_share() const { return refused_for_share_.load(); }

  private:
    Shortage take(const std::string& client, std::uint64_t bytes);
    void give_back(const std::string& client, std::uint64_t bytes);

    const std::uint64_t capacity_;
    const std::uint64_t per_client_;
    std::mutex lock_;
    std::unordered_map<std::string, std::uint64_t> held_;  // by client, only while non-zero
    std::atomic<std::uint64_t> in_use_{0};
    std::atomic<std::uint64_t> refused_for_budget_{0};
    std::atomic<std::uint64_t> refused_for_share_{0};
};
