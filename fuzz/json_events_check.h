#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/json/json_reader.h"
#include "common/json/json_text.h"
#include "fuzz_check.h"

// A handler that checks the reader's side of the event contract: containers nest and close in
// order, names come only inside objects and each is followed by one value, text is UTF-8,
// integers arrive in the event their range calls for, and a number's value is its raw text's.
class JsonEventCheck : public JsonHandler {
  public:
    explicit JsonEventCheck(std::size_t max_depth) : max_depth_(max_depth) {}

    // Whether exactly one whole value was reported.
    bool complete() const { return open_.empty() && values_at_top_ == 1; }

    bool start_object() override {
        value();
        open_.push_back({true, false});
        FUZZ_CHECK(open_.size() <= max_depth_);
        return true;
    }
    bool member_name(std::string_view name) override {
        FUZZ_CHECK(!open_.empty() && open_.back().object && !open_.back().named);
        utf8(name);
        open_.back().named = true;
        return true;
    }
    bool end_object() override {
        FUZZ_CHECK(!open_.empty() && open_.back().object && !open_.back().named);
        open_.pop_back();
        return true;
    }
    bool start_array() override {
        value();
        open_.push_back({false, false});
        FUZZ_CHECK(open_.size() <= max_depth_);
        return true;
    }
    bool end_array() override {
        FUZZ_CHECK(!open_.empty() && !open_.back().object);
        open_.pop_back();
        return true;
    }
    bool string_value(std::string_view text) override {
        value();
        utf8(text);
        return true;
    }
    bool integer(std::int64_t) override {
        value();
        return true;
    }
    bool unsigned_integer(std::uint64_t value_read) override {
        value();
        FUZZ_CHECK(value_read >
                   static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
        return true;
    }
    bool number(double value_read, std::string_view raw) override {
        value();
        FUZZ_CHECK(!raw.empty() && !std::isnan(value_read));
        const bool whole = raw.find_first_of(".eE") == std::string_view::npos;
        if (whole) {
            // Only integers beyond 64 bits arrive here.
            std::int64_t as_signed = 0;
            std::uint64_t as_unsigned = 0;
            FUZZ_CHECK(std::from_chars(raw.data(), raw.data() + raw.size(), as_signed).ec ==
                       std::errc::result_out_of_range);
            FUZZ_CHECK(raw[0] == '-' ||
                       std::from_chars(raw.data(), raw.data() + raw.size(), as_unsigned).ec ==
                           std::errc::result_out_of_range);
        }
        double expected = 0;
        const auto read = std::from_chars(raw.data(), raw.data() + raw.size(), expected);
        FUZZ_CHECK(read.ptr == raw.data() + raw.size() || read.ec != std::errc());
        if (read.ec == std::errc())
            FUZZ_CHECK(expected == value_read &&
                       std::signbit(expected) == std::signbit(value_read));
        else
            FUZZ_CHECK(std::isinf(value_read) || value_read == 0.0);
        FUZZ_CHECK(std::signbit(value_read) == (raw[0] == '-'));
        return true;
    }
    bool boolean(bool) override {
        value();
        return true;
    }
    bool null() override {
        value();
        return true;
    }

  private:
    struct Open {
        bool object;
        bool named;  // a name was given and its value is due
    };

    void value() {
        if (open_.empty()) {
            FUZZ_CHECK(++values_at_top_ == 1);
        } else if (open_.back().object) {
            FUZZ_CHECK(open_.back().named);
            open_.back().named = false;
        }
    }

    // The writer refuses text that is not UTF-8.
    static void utf8(std::string_view text) {
        bool written = true;
        try {
            (void)json_text(Json(std::string(text)), JsonLayout::Compact);
        } catch (...) {
            written = false;
        }
        FUZZ_CHECK(written);
    }

    std::size_t max_depth_;
    std::vector<Open> open_;
    int values_at_top_ = 0;
};

// Whether every number in the document can be written as JSON.
inline bool all_finite(const Json& value) {
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured())
        for (const Json& element : value)
            if (!all_finite(element)) return false;
    return true;
}
