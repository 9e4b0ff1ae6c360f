#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

// Why an operation failed: the text shown to the user as {e}.
struct Failure {
    std::string text;
};

// The outcome of an operation that yields nothing: done, or a failure with its reason. The
// convention at every store and file boundary: failures are values, not exceptions.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Failure failure) : error_(std::move(failure.text)), failed_(true) {}  // NOLINT

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

  private:
    std::string error_;
    bool failed_ = false;
};

// A value, or a failure with its reason.
template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {}                 // NOLINT
    Result(Failure failure) : error_(std::move(failure.text)) {}  // NOLINT

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    // The failure as a Status, for a caller that passes it on.
    Status status() const { return ok() ? Status() : Status(Failure{error_}); }

  private:
    std::optional<T> value_;
    std::string error_;
};

// Inside one operation that any failed step abandons as a whole (the one place exceptions are
// used): the value, or std::runtime_error with the failure's text, caught at the operation's
// boundary.
template <typename T>
T value_or_throw(Result<T> result) {
    if (!result) throw std::runtime_error(result.error());
    return std::move(*result);
}

inline void throw_if_failed(const Status& status) {
    if (!status) throw std::runtime_error(status.error());
}
