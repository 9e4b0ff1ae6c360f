#include "log/request_log.h"

#include <cstdio>

#include "log/time_stamp.h"

std::string log_safe(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string safe;
    safe.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '%') {
            safe += c;
        } else {
            safe += '%';
            safe += digits[byte >> 4];
            safe += digits[byte & 0x0F];
        }
    }
    return safe;
}

void RequestLog::record(const std::string& client, const std::string& method,
                        const std::string& path, int status,
                        std::chrono::steady_clock::duration elapsed, const std::string& common_name,
                        const std::string& cause) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.2fms", ms);
    // A machine really named "-" must not read as no certificate.
    const std::string machine = common_name.empty()  ? "-"
                                : common_name == "-" ? "%2D"
                                                     : log_safe(common_name);
    std::string line = log_safe(client) + " " + log_safe(method) + " " + log_safe(path) + " " +
                       std::to_string(status) + " " + timing + " " + machine;
    if (!cause.empty()) line += " " + cause;
    write(line);
}

void RequestLog::note(const std::string& text) { write(text); }

void RequestLog::write(const std::string& line) {
    const std::string stamp = time_stamp(clock_());
    std::lock_guard<std::mutex> guard(lock_);
    out_ << stamp << ' ' << line << std::endl;
}
