#pragma once

#include <string>

// A body as a client reads it: decoded from its Content-Encoding ("zstd", "gzip", or none).
// Throws std::runtime_error when the bytes are not of that coding.
std::string decoded_body(const std::string& bytes, const std::string& content_encoding);
