#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "core/text/integer_reading.h"

// Reading the numbers a user types into the item dialogs and the id cells of the table.
// Surrounding Unicode white space (the ideographic space too) is ignored, a leading + or - is
// allowed, the decimal digits of any script count as digits and a single underscore may stand
// between two digits. Anything else is refused with nullopt.

// A whole number in decimal notation, read as core's read_integer reads it: no decimal point,
// no hexadecimal, and nothing outside the 64-bit range (refused rather than wrapped).
IntegerReading read_integer_input(const QString& text);
std::optional<std::int64_t> integer_input(const QString& text);

// A decimal floating point number with an optional fraction and exponent ("1_000.5", ".5",
// "5.", "-2.5E-3"), or inf, infinity or nan in any letter case.
std::optional<double> float_input(const QString& text);
