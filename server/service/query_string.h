#pragma once

#include <optional>
#include <string>

// The decoded value of the one parameter called name in a query string ("a=1&b=2"): "+" is a
// space and %XX a byte. nullopt when the parameter is absent, given twice, badly escaped, or
// not UTF-8 once decoded.
std::optional<std::string> query_parameter(const std::string& query, const std::string& name);

// Percent-decodes text; nullopt on a bad escape.
std::optional<std::string> percent_decode(const std::string& text);

// Whether text is well-formed UTF-8.
bool valid_utf8(const std::string& text);
