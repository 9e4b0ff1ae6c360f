// Reading HTTP requests from a connection's bytes, as the server does: the first byte picks how
// the bytes are cut up on the way (as TLS records and reads would cut them), the rest is what
// the client sent, possibly several requests in a row. Whatever arrives, the reader must refuse
// it with one of the server's statuses or read it whole, keep back no more than a header's worth,
// and never take a body longer than its endpoint allows.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "http/request_reader.h"
#include "service/body_limits.h"

namespace {

constexpr std::size_t header_limit = 8 * 1024;
const std::string base_path = "/inventory/";

bool is_refusal(int status) {
    return status == 400 || status == 411 || status == 413 || status == 415 || status == 431;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string pending;
    std::size_t next = 0;
    // Requests one after the other on the same connection, as a kept-alive one carries them.
    for (int request = 0; request < 16; ++request) {
        RequestReader reader(header_limit,
                             [](const std::string& method, const std::string& target) {
                                 return request_body_limit(base_path, method, target);
                             });
        std::uint64_t declared = 0;
        bool header = false;
        for (;;) {
            std::size_t used = 0;
            const RequestReader::Progress progress =
                reader.read(pending.data(), pending.size(), used);
            FUZZ_CHECK(used <= pending.size());
            pending.erase(0, used);
            if (progress == RequestReader::Progress::Header) {
                FUZZ_CHECK(!header);
                header = true;
                declared = reader.content_length();
                FUZZ_CHECK(declared <=
                           request_body_limit(base_path, reader.method(), reader.target()));
                FUZZ_CHECK(!reader.method().empty());
                continue;
            }
            if (progress == RequestReader::Progress::Refused) {
                FUZZ_CHECK(is_refusal(reader.refusal().status));
                FUZZ_CHECK(!reader.refusal().error.empty());
                return 0;
            }
            if (progress == RequestReader::Progress::Done) {
                FUZZ_CHECK(header);
                FUZZ_CHECK(reader.take_body().size() == declared);
                break;
            }
            // Needs more: what it keeps back is at most an unfinished header and one piece.
            FUZZ_CHECK(pending.size() <= header_limit + piece);
            if (next >= bytes.size()) return 0;
            pending.append(bytes, next, piece);
            next += piece;
        }
    }
    return 0;
}
