#pragma once

#include <string_view>

// The forms a get_items answer is sent in: its JSON text as it is, or compressed.
enum class ContentCoding { Identity, Zstd, Gzip };

constexpr int content_coding_count = 3;

// "zstd", "gzip"; "" for the text as it is (no Content-Encoding).
const char* coding_name(ContentCoding coding);

// The coding to answer with for a request's Accept-Encoding (its fields joined by ", "): of
// zstd and gzip the one with the higher weight, zstd when they are equal, neither when both are
// refused (q=0) or not named (by themselves, as x-gzip, or through "*"); then the text as it
// is. An element that does not parse is passed over; a coding named twice keeps its lower
// weight.
ContentCoding preferred_coding(std::string_view accept_encoding);
