// PROXY protocol headers as the server reads them at the start of a balancer's connection. The
// first byte sets the size of the pieces the rest arrives in. Whatever the bytes, the reader
// takes no byte past the header's own length and never more than its cap; a header it accepts
// is exactly as long as it says, and names a client address that reads back as one.
#include "http/proxy_header.h"

#include <boost/asio/ip/address.hpp>
#include <cstdint>
#include <string>

#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;

    ProxyHeaderReader reader;
    std::size_t taken = 0;
    ProxyHeaderReader::Progress progress = ProxyHeaderReader::Progress::NeedMore;
    while (progress == ProxyHeaderReader::Progress::NeedMore && taken < length) {
        const std::size_t wanted = reader.wanted();
        FUZZ_CHECK(wanted > 0 && taken + wanted <= ProxyHeaderReader::max_size);
        const std::size_t step = std::min({piece, wanted, length - taken});
        progress = reader.read(bytes + taken, step);
        taken += step;
    }
    FUZZ_CHECK(taken <= ProxyHeaderReader::max_size);
    if (progress == ProxyHeaderReader::Progress::NeedMore) {
        FUZZ_CHECK(taken == length && reader.wanted() > 0);
        return 0;
    }
    FUZZ_CHECK(reader.wanted() == 0);
    if (progress == ProxyHeaderReader::Progress::Refused) {
        FUZZ_CHECK(!reader.refusal().empty());
        return 0;
    }
    const auto* header = reinterpret_cast<const unsigned char*>(bytes);
    FUZZ_CHECK(taken >= ProxyHeaderReader::fixed_size);
    FUZZ_CHECK(taken == ProxyHeaderReader::fixed_size + ((header[14] << 8) | header[15]));
    if (reader.source()) {
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address(reader.source()->address, ec);
        FUZZ_CHECK(!ec && address.to_string() == reader.source()->address);
    }
    return 0;
}
