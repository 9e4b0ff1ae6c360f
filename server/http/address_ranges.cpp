#include "http/address_ranges.h"

#include <charconv>

namespace asio = boost::asio;

namespace {

asio::ip::address plain(const asio::ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address;
}

std::array<unsigned char, 16> bytes_of(const asio::ip::address& address) {
    std::array<unsigned char, 16> bytes{};
    if (address.is_v4()) {
        const auto v4 = address.to_v4().to_bytes();
        std::copy(v4.begin(), v4.end(), bytes.begin());
    } else {
        bytes = address.to_v6().to_bytes();
    }
    return bytes;
}

bool prefix_matches(const std::array<unsigned char, 16>& a, const std::array<unsigned char, 16>& b,
                    unsigned prefix) {
    for (unsigned i = 0; i < prefix / 8; ++i)
        if (a[i] != b[i]) return false;
    const unsigned rest = prefix % 8;
    if (rest == 0) return true;
    const unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
    return (a[prefix / 8] & mask) == (b[prefix / 8] & mask);
}

}  // namespace

std::optional<AddressRanges> AddressRanges::parse(const std::string& text) {
    AddressRanges ranges;
    ranges.text_ = text;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string part = text.substr(start, comma - start);
        start = comma + 1;
        const std::size_t slash = part.find('/');
        boost::system::error_code ec;
        const asio::ip::address address = asio::ip::make_address(part.substr(0, slash), ec);
        if (ec || part.empty()) return std::nullopt;
        const asio::ip::address base = plain(address);
        const unsigned width = base.is_v4() ? 32 : 128;
        unsigned prefix = width;
        if (slash != std::string::npos) {
            const std::string digits = part.substr(slash + 1);
            const char* end = digits.data() + digits.size();
            const auto [ptr, error] = std::from_chars(digits.data(), end, prefix);
            if (digits.empty() || error != std::errc() || ptr != end || prefix > width)
                return std::nullopt;
        }
        ranges.ranges_.push_back({base.is_v6(), bytes_of(base), prefix});
    }
    return ranges;
}

bool AddressRanges::contains(const asio::ip::address& address) const {
    const asio::ip::address seen = plain(address);
    const auto bytes = bytes_of(seen);
    for (const Range& range : ranges_)
        if (range.v6 == seen.is_v6() && prefix_matches(range.bytes, bytes, range.prefix))
            return true;
    return false;
}

std::string endpoint_text(const std::string& address, unsigned short port) {
    const bool v6 = address.find(':') != std::string::npos;
    return (v6 ? "[" + address + "]" : address) + ":" + std::to_string(port);
}
