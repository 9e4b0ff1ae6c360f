#include "log/request_log.h"

#include <cstdio>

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

void RequestLog::record(const std::string& method, const std::string& path, int status,
                        std::chrono::steady_clock::duration elapsed, const std::string& common_name,
                        const std::string& cause) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    char timing[32];
    std::snprintf(timing, sizeof timing, "%.2fms", ms);
    // A machine really named "-" must not read as no certificate.
    const std::string client = common_name.empty()  ? "-"
                               : common_name == "-" ? "%2D"
                                                    : log_safe(common_name);
    std::string line = log_safe(method) + " " + log_safe(path) + " " + std::to_string(status) +
                       " " + timing + " " + client;
    if (!cause.empty()) line += " " + cause;
    std::lock_guard<std::mutex> guard(lock_);
    out_ << line << std::endl;
}

void RequestLog::note(const std::string& text) {
    std::lock_guard<std::mutex> guard(lock_);
    out_ << text << std::endl;
}
