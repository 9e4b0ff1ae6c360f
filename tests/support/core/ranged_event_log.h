#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json_reader.h"

// Every event of a reading as one line. With range_bytes, the elements of each array the reader
// offers are read in ranges elsewhere, and their lines are put back in their place when the
// array ends: the log then reads as the one of the same text read without ranges.
class RangedEventLog : public JsonHandler, public JsonElementSink {
  public:
    explicit RangedEventLog(std::size_t range_bytes = 0, bool in_range = false)
        : range_bytes_(range_bytes), in_range_(in_range) {}

    std::vector<std::string> lines;
    std::size_t ranges_read = 0;

    bool start_object() override { return open("{"); }
    bool member_name(std::string_view name) override { return add("name " + std::string(name)); }
    bool end_object() override { return close("}"); }
    bool start_array() override { return open("["); }
    bool end_array() override { return close("]"); }
    bool string_value(std::string_view text) override { return add("string " + std::string(text)); }
    bool integer(std::int64_t value) override { return add("integer " + std::to_string(value)); }
    bool unsigned_integer(std::uint64_t value) override {
        return add("unsigned " + std::to_string(value));
    }
    bool number(double value, std::string_view raw) override {
        char shown[64];
        const auto written = std::to_chars(shown, shown + sizeof shown, value);
        return add("number " + std::string(shown, written.ptr) + " " + std::string(raw));
    }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool null() override { return add("null"); }

    JsonElementSink* elements_elsewhere() override {
        if (range_bytes_ == 0 || in_range_) return nullptr;
        offered_depth_ = depth_;
        insert_at_ = lines.size();
        return this;
    }
    std::size_t range_bytes() const override { return range_bytes_; }
    std::unique_ptr<JsonHandler> range_handler() override {
        return std::make_unique<RangedEventLog>(0, true);
    }
    void range_read(JsonHandler& handler) override {
        auto& range = static_cast<RangedEventLog&>(handler);
        ranged_.insert(ranged_.end(), range.lines.begin(), range.lines.end());
        ++ranges_read;
    }

  private:
    bool add(std::string line) {
        lines.push_back(std::move(line));
        return true;
    }
    bool open(const char* line) {
        ++depth_;
        return add(line);
    }
    bool close(const char* line) {
        if (depth_ == offered_depth_) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_at_), ranged_.begin(),
                         ranged_.end());
            ranged_.clear();
            offered_depth_ = 0;
        }
        --depth_;
        return add(line);
    }

    const std::size_t range_bytes_;
    const bool in_range_;
    std::size_t depth_ = 0;
    std::size_t offered_depth_ = 0;  // of the array whose elements go elsewhere; 0 for none
    std::size_t insert_at_ = 0;      // where their lines go
    std::vector<std::string> ranged_;
};
