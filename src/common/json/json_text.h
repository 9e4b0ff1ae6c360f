#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Member order matters in every document we read and write.
using Json = nlohmann::ordered_json;

enum class JsonLayout {
    // Members and elements separated by ", ", name and value by ": ", all on one line.
    Compact,
    // Indented by 4 per level, one member or element per line, ",\n" between them, no final
    // newline; empty containers as {} and [].
    Indented,
};

// The exact bytes of a document. Every character outside 0x20..0x7E is written as \uXXXX with
// lowercase hex (UTF-16 units, surrogate pairs beyond the basic plane); \" \\ \n \r \t \b \f
// as usual. Floating point numbers use number_text; a non-finite one is the caller's fault and
// throws std::invalid_argument.
std::string json_text(const Json& value, JsonLayout layout);

// Reads a local file's or an answer's text under answer_json_rules() (json_reader.h); nullopt
// when it is not valid JSON.
std::optional<Json> parse_json(std::string_view text);
