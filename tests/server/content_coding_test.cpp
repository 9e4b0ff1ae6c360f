#include "service/content_coding.h"

#include <gtest/gtest.h>

namespace {

TEST(ContentCodingTest, AcceptEncodingChoosesZstdThenGzipAndHonoursZeroWeights) {
    const struct {
        const char* accept_encoding;
        ContentCoding coding;
    } cases[] = {
        // What libcurl sends when built with every decoder.
        {"deflate, gzip, br, zstd", ContentCoding::Zstd},
        {"gzip", ContentCoding::Gzip},
        {"x-gzip", ContentCoding::Gzip},
        {"GZIP, ZStd", ContentCoding::Zstd},
        {"*", ContentCoding::Zstd},
        {"gzip;q=1, zstd;q=0.5", ContentCoding::Gzip},
        {"gzip;q=0.5, zstd;q=0.500", ContentCoding::Zstd},
        {"zstd ; Q=0.001 , gzip;q=0.0009", ContentCoding::Zstd},
        {"zstd;q=0, *", ContentCoding::Gzip},
        {"*;q=0, gzip", ContentCoding::Gzip},
        {"zstd;q=0, gzip;q=0.000", ContentCoding::Identity},
        {"*;q=0", ContentCoding::Identity},
        {"gzip, gzip;q=0", ContentCoding::Identity},
        {"identity", ContentCoding::Identity},
        {"br, deflate", ContentCoding::Identity},
        {"", ContentCoding::Identity},
        {" , ,, ", ContentCoding::Identity},
        // Parameters other than q are passed over; a quoted comma does not end an element.
        {"zstd;level=\"1,2\";q=0, gzip", ContentCoding::Gzip},
        // Elements that do not parse are passed over, the others count.
        {"zstd;q=2, gzip", ContentCoding::Gzip},
        {"zstd;q=0.5.1, gzip;q=0.1", ContentCoding::Gzip},
        {"zstd;q=1.0001, gzip;q=0.1", ContentCoding::Gzip},
        {"zstd;q=0.5;q=0.6, gzip;q=0.1", ContentCoding::Gzip},
        {"zstd;q, gzip;q=0.1", ContentCoding::Gzip},
        {"zs td, gzip;q=0.1", ContentCoding::Gzip},
        {"zstd;q=\"0.5\", gzip;q=0.1", ContentCoding::Gzip},
        {"zstd;a=\"unterminated, gzip", ContentCoding::Identity},
        {"zstdx, gzipx", ContentCoding::Identity},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preferred_coding(c.accept_encoding), c.coding) << c.accept_encoding;
}

}  // namespace
