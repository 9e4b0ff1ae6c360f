#pragma once

#include <string>

#include "common/json/json_value.h"

enum class JsonLayout {
    // Members and elements separated by ", ", name and value by ": ", all on one line.
    Compact,
    // Indented by 4 per level, one member or element per line, ",\n" between them, no final
    // newline; empty containers as {} and [].
    Indented,
};

// The exact bytes of a document. Every character outside 0x20..0x7E is written as \uXXXX with
// lowercase hex (UTF-16 units, surrogate pairs beyond the basic plane); \" \\ \n \r \t \b \f
// as usual; a lone surrogate the reader kept (json_reader.h) as its escape again. Floating point
// numbers use number_text, a number_as_written its digits; a non-finite number, text that is not
// UTF-8 or any other binary value is the caller's fault and throws std::invalid_argument.
std::string json_text(const Json& value, JsonLayout layout);
