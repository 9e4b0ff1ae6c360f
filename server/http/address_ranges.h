#pragma once

#include <array>
#include <boost/asio/ip/address.hpp>
#include <optional>
#include <string>
#include <vector>

// A list of address ranges in CIDR form (10.0.0.0/8, 2001:db8::/32; an address alone is a
// range of one), as --proxy-protocol-from takes them.
class AddressRanges {
  public:
    // "A/N,B/M,..."; nullopt when any part is not a range.
    static std::optional<AddressRanges> parse(const std::string& text);

    // An IPv4 address seen on an IPv6 socket (::ffff:a.b.c.d) counts as the IPv4 address.
    bool contains(const boost::asio::ip::address& address) const;
    bool empty() const { return ranges_.empty(); }
    // As given, for the start-up line.
    const std::string& text() const { return text_; }

  private:
    struct Range {
        bool v6;
        std::array<unsigned char, 16> bytes;
        unsigned prefix;
    };

    std::vector<Range> ranges_;
    std::string text_;
};

// ADDRESS:PORT, with an IPv6 address in brackets: how a client shows in the log.
std::string endpoint_text(const std::string& address, unsigned short port);
