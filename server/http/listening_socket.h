#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <string>

// Opens the acceptor on HOST:PORT (an IP address, not a name) and starts listening; "" on
// success, else why not. what names the listener in the error ("listen", "listen for
// administration").
std::string start_listening(boost::asio::ip::tcp::acceptor& acceptor, const std::string& host,
                            std::uint16_t port, const std::string& what = "listen");
