#pragma once

#include <string>

// The network a client address belongs to, as one text: an IPv4 address's /24, an IPv6
// address's /64 (where one machine may be given a whole /64, so a cap per address means
// little), an IPv4 address written in IPv6 form as the IPv4 one. Text that is no address is
// its own network.
std::string address_prefix(const std::string& address);
