#include "http/proxy_header.h"

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <cstring>

namespace asio = boost::asio;

namespace {

constexpr unsigned char signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                         0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
constexpr unsigned char command_local = 0x0;
constexpr unsigned char command_proxy = 0x1;
constexpr unsigned char family_unspecified = 0x0;
constexpr unsigned char family_inet = 0x1;
constexpr unsigned char family_inet6 = 0x2;
constexpr unsigned char transport_stream = 0x1;

std::uint16_t big_endian(const unsigned char* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

}  // namespace

std::size_t ProxyHeaderReader::wanted() const { return over_ ? 0 : total_ - have_; }

ProxyHeaderReader::Progress ProxyHeaderReader::refuse(std::string why) {
    over_ = true;
    refusal_ = std::move(why);
    return Progress::Refused;
}

ProxyHeaderReader::Progress ProxyHeaderReader::read(const char* data, std::size_t size) {
    if (over_) return refusal_.empty() ? Progress::Done : Progress::Refused;
    const std::size_t taken = std::min(size, wanted());
    std::memcpy(bytes_.data() + have_, data, taken);
    const std::size_t before = have_;
    have_ += taken;
    // The signature is checked as it arrives, so anything else is refused at its first byte.
    const std::size_t checked = std::min(have_, sizeof signature);
    if (before < checked &&
        std::memcmp(bytes_.data() + before, signature + before, checked - before) != 0)
        return refuse("no PROXY protocol version 2 header");
    if (have_ < fixed_size) return Progress::NeedMore;
    if (have_ == fixed_size && total_ == fixed_size) {
        if ((bytes_[12] >> 4) != 0x2) return refuse("a PROXY header of another version than 2");
        const std::size_t length = big_endian(&bytes_[14]);
        if (fixed_size + length > max_size)
            return refuse("a PROXY header longer than " + std::to_string(max_size) + " bytes");
        total_ = fixed_size + length;
    }
    if (have_ < total_) return Progress::NeedMore;
    return finish();
}

ProxyHeaderReader::Progress ProxyHeaderReader::finish() {
    over_ = true;
    const unsigned char command = bytes_[12] & 0x0F;
    const unsigned char family = bytes_[13] >> 4;
    const unsigned char transport = bytes_[13] & 0x0F;
    const unsigned char* block = bytes_.data() + fixed_size;
    const std::size_t length = total_ - fixed_size;
    if (command == command_local) return Progress::Done;
    if (command != command_proxy) return refuse("a PROXY header with an unknown command");
    if (family == family_unspecified) return Progress::Done;
    if (transport != transport_stream)
        return refuse("a PROXY header for another transport than TCP");
    if (family == family_inet) {
        if (length < 12) return refuse("a PROXY header too short for its IPv4 addresses");
        asio::ip::address_v4::bytes_type source;
        std::memcpy(source.data(), block, source.size());
        source_ = Source{asio::ip::address_v4(source).to_string(), big_endian(block + 8)};
        return Progress::Done;
    }
    if (family == family_inet6) {
        if (length < 36) return refuse("a PROXY header too short for its IPv6 addresses");
        asio::ip::address_v6::bytes_type source;
        std::memcpy(source.data(), block, source.size());
        asio::ip::address_v6 address(source);
        const std::string text =
            address.is_v4_mapped()
                ? asio::ip::make_address_v4(asio::ip::v4_mapped, address).to_string()
                : address.to_string();
        source_ = Source{text, big_endian(block + 32)};
        return Progress::Done;
    }
    return refuse("a PROXY header for another address family than IPv4 or IPv6");
}
