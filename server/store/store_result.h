#pragma once

#include <optional>
#include <string>
#include <utility>

// Why the store could not serve a request for now, as the request log names it.
enum class Unavailability { Conflict, Unreachable, ReadOnly, Busy, CommitUnknown };

inline const char* unavailability_text(Unavailability cause) {
    switch (cause) {
        case Unavailability::Conflict:
            return "conflict";
        case Unavailability::Unreachable:
            return "database unreachable";
        case Unavailability::ReadOnly:
            return "database read-only";
        case Unavailability::Busy:
            return "database busy";
        case Unavailability::CommitUnknown:
            break;
    }
    return "commit outcome unknown";
}

// Why the data store could not do what was asked. Conflict: another transaction got in the
// way (a serialization failure or deadlock); the whole transaction may be tried again.
// Unavailable: the store cannot be reached, is read-only or is busy for now; try later.
// Failed: the store refused or broke in a way a retry will not mend.
struct StoreError {
    enum class Kind { Conflict, Unavailable, Failed };
    Kind kind = Kind::Failed;
    std::string message;
    Unavailability cause = Unavailability::Unreachable;
    // The connection the error came on was given up: nothing of its transaction stays open,
    // and the work may run again on another connection.
    bool dropped = false;

    static StoreError conflict(std::string why) {
        return {Kind::Conflict, std::move(why), Unavailability::Conflict, false};
    }
    static StoreError unavailable(std::string why,
                                  Unavailability cause = Unavailability::Unreachable) {
        return {Kind::Unavailable, std::move(why), cause, false};
    }
    // Unavailable, and the connection given up.
    static StoreError lost(std::string why, Unavailability cause = Unavailability::Unreachable) {
        return {Kind::Unavailable, std::move(why), cause, true};
    }
    static StoreError failed(std::string why) {
        return {Kind::Failed, std::move(why), Unavailability::Unreachable, false};
    }
};

// A value read from or made by the store, or why there is none.
template <class T>
class StoreResult {
  public:
    StoreResult(T value) : value_(std::move(value)) {}
    StoreResult(StoreError error) : error_(std::move(error)) {}

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    const StoreError& error() const { return error_; }

  private:
    std::optional<T> value_;
    StoreError error_;
};

// The result of a step that yields nothing but success.
struct StoreDone {};
using StoreStatus = StoreResult<StoreDone>;
inline StoreStatus store_done() { return StoreDone{}; }
