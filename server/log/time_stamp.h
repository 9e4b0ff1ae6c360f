#pragma once

#include <chrono>
#include <string>

// The moment as RFC 3339 in UTC to the millisecond: 2026-01-31T09:05:00.250Z. Every line the
// server logs starts with one, so lines of several instances sort and compare as they happened.
std::string time_stamp(std::chrono::system_clock::time_point moment);
