#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Answer bodies as a server that compresses sends them: `start`, then the text `copies` times
// over, in one zstd frame or one gzip member. Many copies of a short text make a small body that
// inflates far.
std::string zstd_compressed(std::string_view text, std::size_t copies = 1,
                            std::string_view start = {});
std::string gzip_compressed(std::string_view text, std::size_t copies = 1,
                            std::string_view start = {});
