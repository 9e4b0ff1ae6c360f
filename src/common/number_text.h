#pragma once

#include <string>

// The shortest text that reads back to the same double, always with a "." or an exponent:
// 12.0, 0.5, 1e+16, 1e-05, 1.5e-07, inf, -inf, nan, -0.0. Exponent form for magnitudes
// from 1e16 upward and below 1e-4.
std::string number_text(double value);
