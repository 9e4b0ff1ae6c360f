#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// The SHA-256 digest of bytes. Our own so that a local shop's program does not load OpenSSL at
// all: linking it costs every start about 2 ms before main, and the password hash is its only
// use outside organisation mode.
std::array<std::uint8_t, 32> sha256(std::string_view bytes);
