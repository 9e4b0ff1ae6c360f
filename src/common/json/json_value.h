#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

// A JSON document in memory. Member order matters in every document we read and write.
using Json = nlohmann::ordered_json;

// An integer beyond 64 bits as the text wrote it. Neither a double nor a 64-bit integer holds it
// exactly, so a document that must be written back unchanged keeps its digits, as a binary value
// of this subtype (the one kind of value the JSON library leaves to its user); json_text writes
// the digits again.
constexpr std::uint8_t kNumberTextSubtype = 'n';

inline Json number_as_written(std::string_view digits) {
    return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()),
                        kNumberTextSubtype);
}

// The digits of a number_as_written value; nullopt for any other value.
inline std::optional<std::string_view> written_number(const Json& value) {
    if (!value.is_binary()) return std::nullopt;
    const Json::binary_t& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kNumberTextSubtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
