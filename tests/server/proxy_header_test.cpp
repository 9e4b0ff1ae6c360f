#include "http/proxy_header.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include "http/address_ranges.h"

namespace {

std::string header(unsigned char command, unsigned char family, const std::string& block) {
    std::string bytes("\r\n\r\n\0\r\nQUIT\n", 12);
    bytes += static_cast<char>(command);
    bytes += static_cast<char>(family);
    bytes += static_cast<char>(block.size() >> 8);
    bytes += static_cast<char>(block.size() & 0xFF);
    return bytes + block;
}

std::string bytes_of(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) bytes += static_cast<char>(value);
    return bytes;
}

const std::string v4_block = bytes_of({192, 0, 2, 7, 10, 0, 0, 1, 0xC3, 0x50, 0x20, 0xFB});

// Feeds the bytes in pieces of at most step, never more than the reader wants; how many it took.
ProxyHeaderReader::Progress feed(ProxyHeaderReader& reader, const std::string& bytes,
                                 std::size_t step, std::size_t& taken) {
    taken = 0;
    ProxyHeaderReader::Progress progress = ProxyHeaderReader::Progress::NeedMore;
    while (progress == ProxyHeaderReader::Progress::NeedMore && taken < bytes.size()) {
        const std::size_t size = std::min({step, reader.wanted(), bytes.size() - taken});
        progress = reader.read(bytes.data() + taken, size);
        taken += size;
    }
    return progress;
}

TEST(ProxyHeaderTest, ReadsTheClientAndNotOneByteMore) {
    const std::string tls = "\x16\x03\x01";
    const struct {
        std::string bytes;
        std::string client;  // "" for none (LOCAL, unspecified)
        std::size_t length;
    } cases[] = {
        {header(0x21, 0x11, v4_block), "192.0.2.7:50000", 28},
        {header(0x21, 0x21,
                std::string("\x20\x01\x0d\xb8", 4) + std::string(11, '\0') + "\x07" +
                    std::string(16, '\0') + "\x01\xbb\x20\xfb"),
         "[2001:db8::7]:443", 52},
        // An IPv4 client seen over IPv6, and extensions after the addresses.
        {header(0x21, 0x21,
                std::string(10, '\0') + "\xff\xff" + bytes_of({198, 51, 100, 2}) +
                    std::string(16, '\0') +
                    bytes_of({0x00, 0x50, 0x20, 0xfb, 0x04, 0x00, 0x01, 0x00})),
         "198.51.100.2:80", 56},
        {header(0x20, 0x00, ""), "", 16},
        {header(0x20, 0x11, v4_block), "", 28},
        {header(0x21, 0x00, ""), "", 16},
    };
    for (const auto& c : cases) {
        for (const std::size_t step : {1u, 5u, 1000u}) {
            ProxyHeaderReader reader;
            std::size_t taken = 0;
            ASSERT_EQ(feed(reader, c.bytes + tls, step, taken), ProxyHeaderReader::Progress::Done)
                << c.client << " " << reader.refusal();
            EXPECT_EQ(taken, c.length);
            EXPECT_EQ(reader.wanted(), 0u);
            const auto& source = reader.source();
            EXPECT_EQ(source ? endpoint_text(source->address, source->port) : "", c.client);
        }
    }
}

TEST(ProxyHeaderTest, RefusesWhatIsNotAVersionTwoHeaderForTcp) {
    const struct {
        std::string bytes;
        std::string refusal;
        std::size_t taken;  // refused at that byte
    } cases[] = {
        {"\x16\x03\x01\x02\x00", "no PROXY protocol version 2 header", 1},
        {"PROXY TCP4 192.0.2.7 10.0.0.1 50000 8443\r\n", "no PROXY protocol version 2 header", 1},
        {header(0x21, 0x11, v4_block).replace(11, 1, "X"), "no PROXY protocol version 2 header",
         12},
        {header(0x11, 0x11, v4_block), "a PROXY header of another version than 2", 16},
        {header(0x22, 0x11, v4_block), "a PROXY header with an unknown command", 28},
        {header(0x21, 0x12, v4_block), "a PROXY header for another transport than TCP", 28},
        {header(0x21, 0x31, std::string(216, 'x')),
         "a PROXY header for another address family than IPv4 or IPv6", 232},
        {header(0x21, 0x11, v4_block.substr(0, 8)),
         "a PROXY header too short for its IPv4 addresses", 24},
        {header(0x21, 0x21, v4_block), "a PROXY header too short for its IPv6 addresses", 28},
        {header(0x21, 0x11, std::string(513, '\0')), "a PROXY header longer than 528 bytes", 16},
    };
    for (const auto& c : cases) {
        ProxyHeaderReader reader;
        std::size_t taken = 0;
        EXPECT_EQ(feed(reader, c.bytes, 1, taken), ProxyHeaderReader::Progress::Refused)
            << c.refusal;
        EXPECT_EQ(reader.refusal(), c.refusal);
        EXPECT_EQ(taken, c.taken) << c.refusal;
        EXPECT_EQ(reader.wanted(), 0u);
    }
    // A header that stops short just waits for more (the handshake's time-out ends it).
    ProxyHeaderReader reader;
    std::size_t taken = 0;
    EXPECT_EQ(feed(reader, header(0x21, 0x11, v4_block).substr(0, 20), 7, taken),
              ProxyHeaderReader::Progress::NeedMore);
    EXPECT_EQ(reader.wanted(), 8u);
}

TEST(AddressRangesTest, ParsesRangesAndMatchesTheirAddresses) {
    const auto ranges = AddressRanges::parse("10.0.0.0/8,192.0.2.7,2001:db8::/32,127.0.0.1/32");
    ASSERT_TRUE(ranges);
    const struct {
        const char* address;
        bool inside;
    } cases[] = {
        {"10.200.3.4", true},      {"11.0.0.1", false},     {"192.0.2.7", true},
        {"192.0.2.8", false},      {"2001:db8:1::9", true}, {"2001:db9::1", false},
        {"::ffff:10.1.2.3", true}, {"127.0.0.1", true},     {"127.0.0.2", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ranges->contains(boost::asio::ip::make_address(c.address)), c.inside)
            << c.address;
    EXPECT_TRUE(
        AddressRanges::parse("0.0.0.0/0")->contains(boost::asio::ip::make_address("8.8.8.8")));
    for (const char* bad : {"", "10.0.0.0/33", "::/129", "10.0.0.0/", "10.0.0.0/8,", "host/8",
                            "10.0.0.0/-1", "10.0.0.0/8 ", "10.0.0.0/08x"})
        EXPECT_FALSE(AddressRanges::parse(bad)) << bad;
}

}  // namespace
