#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

// What a body of that many declared bytes is counted as while it is read and handled: its bytes
// and, once parsed, the document made of them. Parsed, a user document takes about 3.3 times its
// text and item records about 4.6; bodies of tiny values up to 8.5, so the memory really used
// stays within a small multiple of the budget.
constexpr std::uint64_t body_reservation(std::uint64_t length) { return length * 4; }

// Memory for request bodies, shared by every connection. A body reserves its share when its
// header arrives and gives it back once its answer is written; one that does not fit is refused
// at once instead of being read.
class BodyBudget {
  public:
    // Holds part of the budget until it goes.
    class Reservation {
      public:
        Reservation(BodyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
        Reservation(Reservation&& other) noexcept;
        Reservation& operator=(Reservation&& other) noexcept;
        Reservation(const Reservation&) = delete;
        Reservation& operator=(const Reservation&) = delete;
        ~Reservation() { release(); }

      private:
        void release();

        BodyBudget* budget_;
        std::uint64_t bytes_;
    };

    explicit BodyBudget(std::uint64_t bytes) : free_(bytes) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // nullopt when fewer bytes are free.
    std::optional<Reservation> reserve(std::uint64_t bytes);
    std::uint64_t free_bytes() const { return free_.load(); }

  private:
    std::atomic<std::uint64_t> free_;
};
