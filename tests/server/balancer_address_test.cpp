// The server behind haproxy, which sends each connection's client address in a PROXY header:
// that address is the one logged, refused and capped.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "server/https_exchange.h"
#include "server/tls_client.h"
#include "support/core/server_process.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"
#include "support/server/test_haproxy.h"

namespace {

// A PROXY protocol version 2 header naming 203.0.113.9:4000 as the client.
std::string proxy_header_for_a_stranger() {
    const unsigned char bytes[] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51, 0x55, 0x49,
                                   0x54, 0x0A, 0x21, 0x11, 0x00, 0x0C, 203,  0,    113,  9,
                                   127,  0,    0,    1,    0x0F, 0xA0, 0x20, 0xFB};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class BalancerAddressTest : public ::testing::Test {
  protected:
    WorkDir dir_;
    TestClientCa ca_{dir_.file("ca")};
    TestClientCa::Certificate shop_ = ca_.issue("shop", {{"o"}, "till 1", true, ""});
    ServerProcess server_{{"--client-ca", ca_.ca_file(), "--proxy-protocol-from", "127.0.0.1/32",
                           "--max-connections-per-address", "1", "--admin-listen", "127.0.0.1:0"}};
    TestHaproxy haproxy_{{server_.port()}, dir_.path(), {true, {server_.admin_port()}}};

    TlsClient::Options from(const std::string& address, bool with_certificate = true) const {
        TlsClient::Options options;
        options.source_address = address;
        if (with_certificate) {
            options.cert_file = shop_.cert_file;
            options.key_file = shop_.key_file;
        }
        return options;
    }

    // Waits for the text in the log, a client port in it written PORT.
    bool logged(const std::string& line) const {
        std::string escaped = std::regex_replace(line, std::regex(R"([.?()\[\]])"), "\\$&");
        const std::size_t port = escaped.find("PORT");
        if (port != std::string::npos) escaped.replace(port, 4, "[0-9]+");
        const std::regex pattern(escaped);
        for (int i = 0; i < 500; ++i) {
            if (std::regex_search(log_after_start(server_.log()), pattern)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

TEST_F(BalancerAddressTest, TheClientsAddressIsLoggedAndCappedAndOnlyTheBalancerMayNameIt) {
    ASSERT_NE(server_.admin_port(), 0);
    TlsClient first(haproxy_.port(), server_.ca_file(), from("127.0.0.5"));
    ASSERT_TRUE(first.handshake());
    first.send(kept_alive(request_bytes("GET", "/inventory/get_items?organization_id=o")));
    EXPECT_EQ(first.read_answer().status, 200);
    EXPECT_TRUE(logged("127.0.0.5:PORT GET /inventory/get_items 200 ")) << server_.log();

    // The cap counts the shop's address, not the balancer's: a second connection of the same
    // shop is one too many, another shop's is let in.
    TlsClient second(haproxy_.port(), server_.ca_file(), from("127.0.0.5"));
    EXPECT_FALSE(second.handshake());
    EXPECT_TRUE(
        logged("refused a connection from 127.0.0.5: 1 connections from that address "
               "are open (--max-connections-per-address)"))
        << server_.log();
    TlsClient other(haproxy_.port(), server_.ca_file(), from("127.0.0.6"));
    ASSERT_TRUE(other.handshake());
    other.send(request_bytes("GET", "/inventory/get_items?organization_id=o"));
    EXPECT_EQ(other.read_answer().status, 200);
    EXPECT_TRUE(logged("127.0.0.6:PORT GET /inventory/get_items 200 ")) << server_.log();

    // A refused handshake names the shop too.
    TlsClient stranger(haproxy_.port(), server_.ca_file(), from("127.0.0.7", false));
    stranger.handshake();
    EXPECT_TRUE(logged("refused handshake from 127.0.0.7:PORT: no client certificate"))
        << server_.log();

    // Straight from the balancer's address without a header, and a header from anywhere else:
    // both closed before any TLS.
    TlsClient headless(server_.port(), server_.ca_file(), from("127.0.0.1"));
    EXPECT_FALSE(headless.handshake());
    EXPECT_TRUE(
        logged("refused a connection from 127.0.0.1:PORT: no PROXY protocol version 2 "
               "header (--proxy-protocol-from)"))
        << server_.log();
    TlsClient::Options forged = from("127.0.0.2");
    forged.first_bytes = proxy_header_for_a_stranger();
    TlsClient forger(server_.port(), server_.ca_file(), forged);
    EXPECT_FALSE(forger.handshake());
    EXPECT_TRUE(
        logged("refused a connection from 127.0.0.2:PORT: a PROXY header from an address "
               "that is not a balancer's (--proxy-protocol-from)"))
        << server_.log();
    EXPECT_EQ(server_.log().find("203.0.113.9"), std::string::npos);
}

}  // namespace
