#include "common/json/json_name_index.h"

#include <random>

namespace {

struct SipKey {
    std::uint64_t k0;
    std::uint64_t k1;
};

SipKey random_key() {
    std::random_device device;
    const auto word = [&] {
        return (static_cast<std::uint64_t>(device()) << 32) ^ static_cast<std::uint64_t>(device());
    };
    const std::uint64_t k0 = word();
    return {k0, word()};
}

std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void round() {
        v0 += v1;
        v1 = rotate(v1, 13);
        v1 ^= v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate(v1, 17);
        v1 ^= v2;
        v2 = rotate(v2, 32);
    }

    void absorb(std::uint64_t word) {
        v3 ^= word;
        round();
        v0 ^= word;
    }
};

std::uint64_t little_endian_word(const unsigned char* bytes, std::size_t length) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < length; ++i)
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

// SipHash-1-3: the keyed hash that hash tables fed by outside input use.
std::uint64_t siphash13(const SipKey& key, std::string_view text) {
    SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
               key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) s.absorb(little_endian_word(bytes + i, 8));
    const std::uint64_t last = (static_cast<std::uint64_t>(text.size()) << 56) |
                               little_endian_word(bytes + whole, text.size() - whole);
    s.absorb(last);
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace

void JsonNameIndex::clear() {
    hashes_.clear();
    slots_.clear();
}

std::uint64_t JsonNameIndex::hash(std::string_view name) {
    static const SipKey key = random_key();
    return siphash13(key, name);
}

void JsonNameIndex::insert(std::size_t position) {
    std::size_t slot = slot_of(hashes_[position]);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
    slots_[slot] = position + 1;
}

void JsonNameIndex::grow_for(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, 0);
    for (std::size_t position = 0; position < hashes_.size(); ++position) insert(position);
}
