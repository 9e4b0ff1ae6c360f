#include "http/address_prefix.h"

#include <boost/asio/ip/address.hpp>

namespace asio = boost::asio;

namespace {

std::string v4_prefix(asio::ip::address_v4::bytes_type bytes) {
    bytes[3] = 0;
    return asio::ip::address_v4(bytes).to_string() + "/24";
}

}  // namespace

std::string address_prefix(const std::string& address) {
    boost::system::error_code ec;
    const asio::ip::address parsed = asio::ip::make_address(address, ec);
    if (ec) return address;
    if (parsed.is_v4()) return v4_prefix(parsed.to_v4().to_bytes());
    const asio::ip::address_v6 v6 = parsed.to_v6();
    if (v6.is_v4_mapped())
        return v4_prefix(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes());
    asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
    return asio::ip::address_v6(bytes).to_string() + "/64";
}
