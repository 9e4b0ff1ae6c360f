#include "log/time_stamp.h"

#include <cstdio>
#include <ctime>

std::string time_stamp(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    const auto since_epoch = duration_cast<milliseconds>(moment.time_since_epoch());
    // Floor division, so a moment before 1970 still gets its own second and milliseconds.
    auto seconds_part = duration_cast<seconds>(since_epoch);
    if (seconds_part > since_epoch) seconds_part -= seconds(1);
    const auto millis = (since_epoch - seconds_part).count();
    const std::time_t whole = static_cast<std::time_t>(seconds_part.count());
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<int>(millis));
    return text;
}
