#include "common/json/json_element_scan.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// One bit per byte of the 64 from `block` for which `matches` holds, in byte order.
template <typename Matches>
std::uint64_t block_mask(const char* block, const Matches& matches) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(matches(bytes)));
        mask |= static_cast<std::uint64_t>(bits) << (16 * i);
    }
    return mask;
}

// Each bit the parity of the set bits up to and including it: 1 from an opening quote up to
// the byte before its closing one.
std::uint64_t prefix_parity(std::uint64_t bits) {
    for (int shift = 1; shift < 64; shift *= 2) bits ^= bits << shift;
    return bits;
}
#endif

}  // namespace

JsonElementScan::Stop JsonElementScan::scan(const char*& at, const char* end, bool last) {
    Stop stop = Stop::bytes_end;
    while (static_cast<std::size_t>(end - at) >= kBlock) {
        if (skip_block(at)) {
            at += kBlock;
            continue;
        }
        if (step(at, at + kBlock, stop)) return stop;
    }
    if (last && step(at, end, stop)) return stop;
    return Stop::bytes_end;
}

bool JsonElementScan::skip_block([[maybe_unused]] const char* block) {
#if defined(__SSE2__)
    // Near the cut every comma matters: those blocks go byte by byte.
    if (offset(block) + kBlock > cut_at_) return false;
    const __m128i backslash = _mm_set1_epi8('\\');
    const std::uint64_t backslashes =
        block_mask(block, [&](__m128i b) { return _mm_cmpeq_epi8(b, backslash); });
    const std::uint64_t escaped_in = escaped_ ? 1 : 0;
    // A backslash escapes the byte after it, unless it is escaped itself: runs of them (rare)
    // go byte by byte.
    if ((backslashes & ((backslashes << 1) | escaped_in)) != 0) return false;
    const std::uint64_t escaped = (backslashes << 1) | escaped_in;
    const __m128i quote = _mm_set1_epi8('"');
    // '[' and '{' differ by 0x20 alone, as do ']' and '}'.
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    std::uint64_t inside = prefix_parity(
        block_mask(block, [&](__m128i b) { return _mm_cmpeq_epi8(b, quote); }) & ~escaped);
    if (in_string_) inside = ~inside;
    const std::uint64_t opens =
        block_mask(block,
                   [&](__m128i b) { return _mm_cmpeq_epi8(_mm_or_si128(b, case_bit), open); }) &
        ~inside;
    const std::uint64_t closes =
        block_mask(block,
                   [&](__m128i b) { return _mm_cmpeq_epi8(_mm_or_si128(b, case_bit), close); }) &
        ~inside;
    const long closed = __builtin_popcountll(closes);
    // Unless the depth cannot fall below the element's in this block, the order matters.
    if (closed > depth_) return false;
    depth_ += __builtin_popcountll(opens) - closed;
    in_string_ = (inside >> 63) != 0;
    escaped_ = ((backslashes & inside) >> 63) != 0;
    return true;
#else
    return false;
#endif
}

bool JsonElementScan::step(const char*& at, const char* end, Stop& stop) {
    for (; at < end; ++at) {
        const char c = *at;
        if (in_string_) {
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '"')
                in_string_ = false;
            continue;
        }
        switch (c) {
            case '"':
                in_string_ = true;
                break;
            case '{':
            case '[':
                ++depth_;
                break;
            case '}':
            case ']':
                if (--depth_ < 0) {
                    stop = Stop::array_end;
                    return true;
                }
                break;
            case ',':
                if (depth_ == 0 && offset(at) >= cut_at_) {
                    ++at;
                    stop = Stop::cut;
                    return true;
                }
                break;
            default:
                break;
        }
    }
    return false;
}
