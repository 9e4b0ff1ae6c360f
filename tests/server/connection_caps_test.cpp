#include "http/connection_caps.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "http/address_prefix.h"

namespace {

TEST(AddressPrefixTest, NetworksAreIpv4Slash24AndIpv6Slash64) {
    const std::map<std::string, std::string> cases = {
        {"192.0.2.77", "192.0.2.0/24"},
        {"::ffff:192.0.2.77", "192.0.2.0/24"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::9", "2001:db8:1:2::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, prefix] : cases) EXPECT_EQ(address_prefix(address), prefix);
}

// The connections admitted in a test, by name, and which of them were told to close.
class Admitted {
  public:
    explicit Admitted(ConnectionCaps& caps) : caps_(caps) {}

    // The admission's refusal, or "" when it was admitted.
    std::string admit(const std::string& name, const std::string& address) {
        ConnectionCaps::Admission admission = caps_.admit(address);
        made_room = admission.made_room.empty()
                        ? ""
                        : admission.made_room + " (" + admission.cap_reached + ")";
        if (!admission.ticket) return admission.refusal;
        auto& ticket = tickets_.emplace(name, std::move(*admission.ticket)).first->second;
        EXPECT_TRUE(ticket.close_with([this, name] { closed += name + " "; }));
        return {};
    }
    ConnectionCaps::Ticket& operator[](const std::string& name) { return tickets_.at(name); }
    void gone(const std::string& name) { tickets_.erase(name); }

    std::string closed;
    std::string made_room;

  private:
    ConnectionCaps& caps_;
    std::map<std::string, ConnectionCaps::Ticket> tickets_;
};

TEST(ConnectionCapsTest, AFullCapClosesTheOldestHandshakeOfTheBusiestNetwork) {
    ConnectionCaps caps({10, 0, 0, 3});
    Admitted admitted(caps);
    for (const auto& [name, address] : {std::pair<std::string, std::string>{"a1", "10.0.0.1"},
                                        {"b1", "10.0.1.1"},
                                        {"a2", "10.0.0.2"}})
        EXPECT_EQ(admitted.admit(name, address), "");
    // At the cap of handshakes: the network of a1 and a2 holds the most, a1 came first.
    EXPECT_EQ(admitted.admit("c1", "10.0.2.1"), "");
    EXPECT_EQ(admitted.closed, "a1 ");
    EXPECT_EQ(admitted.made_room, "10.0.0.1 (--max-handshakes)");
    // One each now: the oldest of all goes. A newcomer is never the one closed.
    EXPECT_EQ(admitted.admit("d1", "10.0.3.1"), "");
    EXPECT_EQ(admitted.closed, "a1 b1 ");
    // One chosen before its handshake was done learns so, and goes.
    EXPECT_FALSE(admitted["b1"].handshake_done());
    EXPECT_EQ(caps.in_handshake(), 3u);
    EXPECT_EQ(caps.open(), 5u);  // a1 and b1 have not gone yet
    admitted.gone("a1");
    admitted.gone("b1");
    EXPECT_EQ(caps.open(), 3u);
    EXPECT_EQ(caps.counts().handshakes_closed, 2u);
}

TEST(ConnectionCapsTest, AConnectionPastItsHandshakeIsNeverClosedForAnother) {
    ConnectionCaps caps({2, 0, 0, 2});
    Admitted admitted(caps);
    EXPECT_EQ(admitted.admit("x", "10.0.0.1"), "");
    EXPECT_EQ(admitted.admit("y", "10.0.0.1"), "");
    EXPECT_TRUE(admitted["x"].handshake_done());
    // At the cap in all, the one still in its handshake makes room.
    EXPECT_EQ(admitted.admit("z", "10.0.9.9"), "");
    EXPECT_EQ(admitted.closed, "y ");
    EXPECT_EQ(admitted.made_room, "10.0.0.1 (--max-connections)");
    admitted.gone("y");
    EXPECT_TRUE(admitted["z"].handshake_done());
    // Every one past its handshake: a newcomer is refused.
    EXPECT_EQ(admitted.admit("w", "10.0.9.9"), "2 connections are open (--max-connections)");
    EXPECT_EQ(admitted.closed, "y ");
    const ConnectionCaps::Counts counts = caps.counts();
    EXPECT_EQ(counts.past_total, 1u);
    EXPECT_EQ(counts.handshakes_closed, 1u);
}

TEST(ConnectionCapsTest, CapsPerAddressAndPerNetworkRefuseTheNewcomer) {
    ConnectionCaps caps({100, 2, 3, 100});
    Admitted admitted(caps);
    EXPECT_EQ(admitted.admit("a", "10.0.0.1"), "");
    EXPECT_EQ(admitted.admit("b", "10.0.0.1"), "");
    EXPECT_EQ(admitted.admit("c", "10.0.0.1"),
              "2 connections from that address are open (--max-connections-per-address)");
    EXPECT_EQ(admitted.admit("d", "10.0.0.2"), "");
    EXPECT_EQ(admitted.admit("e", "10.0.0.3"),
              "3 connections from its network 10.0.0.0/24 are open "
              "(--max-connections-per-prefix)");
    EXPECT_EQ(admitted.admit("f", "10.0.1.1"), "");
    admitted.gone("a");
    EXPECT_EQ(admitted.admit("g", "10.0.0.3"), "");
    EXPECT_EQ(admitted.closed, "");
    const ConnectionCaps::Counts counts = caps.counts();
    EXPECT_EQ(counts.past_per_address, 1u);
    EXPECT_EQ(counts.past_per_prefix, 1u);
}

TEST(ConnectionCapsTest, ABalancersConnectionCountsForTheClientItsHeaderNames) {
    // One connection per address, two per network, room for two handshakes.
    ConnectionCaps caps({10, 1, 2, 2});
    std::vector<ConnectionCaps::Ticket> held;
    // From the balancer: no cap of its own address or network applies before the header.
    for (int i = 0; i < 2; ++i) {
        ConnectionCaps::Admission admission = caps.admit("10.0.0.5", true);
        ASSERT_TRUE(admission.ticket) << admission.refusal;
        held.push_back(std::move(*admission.ticket));
    }
    std::string refusal;
    EXPECT_TRUE(held[0].take_address("192.0.2.7", refusal));
    // The same client again, through the balancer or straight: one is its cap.
    EXPECT_FALSE(held[1].take_address("192.0.2.7", refusal));
    EXPECT_EQ(refusal, "1 connections from that address are open (--max-connections-per-address)");
    EXPECT_EQ(caps.admit("192.0.2.7").refusal, refusal);
    EXPECT_TRUE(held[1].take_address("192.0.2.8", refusal));
    EXPECT_EQ(
        caps.admit("192.0.2.9").refusal,
        "2 connections from its network 192.0.2.0/24 are open (--max-connections-per-prefix)");
    EXPECT_EQ(caps.counts().past_per_address, 2u);
    EXPECT_EQ(caps.counts().past_per_prefix, 1u);
    // Their handshakes went with them to the client's network; both are still counted.
    EXPECT_EQ(caps.in_handshake(), 2u);
    EXPECT_EQ(caps.open(), 2u);
    held.clear();
    EXPECT_EQ(caps.open(), 0u);
    EXPECT_EQ(caps.in_handshake(), 0u);
    EXPECT_TRUE(caps.admit("192.0.2.7").ticket);
}

}  // namespace
