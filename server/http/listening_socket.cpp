#include "http/listening_socket.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string start_listening(tcp::acceptor& acceptor, const std::string& host, std::uint16_t port,
                            const std::string& what) {
    boost::system::error_code ec;
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec) return "not an IP address: " + host;
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return "cannot " + what + " on " + host + ":" + std::to_string(port) + ": " + ec.message();
    return {};
}
