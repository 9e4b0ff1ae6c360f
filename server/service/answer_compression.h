#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/content_coding.h"

// The text compressed in the coding (zstd or gzip), at a level fast enough that compressing an
// answer costs much less than building it; nullopt when the compressor fails (out of memory).
// The text itself for Identity.
std::optional<std::string> compressed_answer(ContentCoding coding, std::string_view text);
