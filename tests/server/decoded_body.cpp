#include "server/decoded_body.h"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

namespace {

std::string zstd_decoded(const std::string& bytes) {
    const unsigned long long size = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
        throw std::runtime_error("not a zstd frame with its size");
    std::string text(size, '\0');
    const std::size_t got = ZSTD_decompress(text.data(), text.size(), bytes.data(), bytes.size());
    if (ZSTD_isError(got) || got != size) throw std::runtime_error("zstd frame does not decode");
    return text;
}

std::string gzip_decoded(const std::string& bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::string text;
    int result = Z_OK;
    while (result == Z_OK) {
        char buffer[65536];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        text.append(buffer, sizeof buffer - stream.avail_out);
    }
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) throw std::runtime_error("gzip stream does not decode");
    return text;
}

}  // namespace

std::string decoded_body(const std::string& bytes, const std::string& content_encoding) {
    if (content_encoding == "zstd") return zstd_decoded(bytes);
    if (content_encoding == "gzip") return gzip_decoded(bytes);
    if (content_encoding.empty()) return bytes;
    throw std::runtime_error("unknown coding " + content_encoding);
}
