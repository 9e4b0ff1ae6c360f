#include "http/rate_limited_log.h"

void RateLimitedLog::note(const std::string& text, Clock::time_point now) {
    std::string line;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (now - window_start_ >= std::chrono::seconds(1)) {
            window_start_ = now;
            lines_in_window_ = 0;
        }
        if (lines_in_window_ >= lines_per_second_) {
            ++left_out_;
            return;
        }
        ++lines_in_window_;
        line = text;
        if (left_out_ > 0) line += " (" + std::to_string(left_out_) + " more like it not logged)";
        left_out_ = 0;
    }
    log_.note(line);
}
