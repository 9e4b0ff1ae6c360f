#include "support/core/compressed_text.h"

#include <zlib.h>
#include <zstd.h>

#include <memory>
#include <stdexcept>

std::string zstd_compressed(std::string_view text, std::size_t copies, std::string_view start) {
    const std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(),
                                                                       &ZSTD_freeCCtx);
    if (!context) throw std::runtime_error("ZSTD_createCCtx failed");
    std::string out;
    std::string buffer(ZSTD_CStreamOutSize(), '\0');
    const auto drain = [&](ZSTD_inBuffer& in, ZSTD_EndDirective directive) {
        for (;;) {
            ZSTD_outBuffer piece{buffer.data(), buffer.size(), 0};
            const std::size_t left = ZSTD_compressStream2(context.get(), &piece, &in, directive);
            if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
            out.append(buffer.data(), piece.pos);
            if (directive == ZSTD_e_end ? left == 0 : in.pos == in.size) return;
        }
    };
    ZSTD_inBuffer first{start.data(), start.size(), 0};
    drain(first, ZSTD_e_continue);
    for (std::size_t i = 0; i < copies; ++i) {
        ZSTD_inBuffer in{text.data(), text.size(), 0};
        drain(in, ZSTD_e_continue);
    }
    ZSTD_inBuffer none{nullptr, 0, 0};
    drain(none, ZSTD_e_end);
    return out;
}

std::string gzip_compressed(std::string_view text, std::size_t copies, std::string_view start) {
    z_stream stream{};
    // 15 window bits, plus 16 for the gzip wrapper.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    char buffer[64 * 1024];
    const auto drain = [&](int flush) {
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            const int status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    const auto feed = [&](std::string_view piece) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<uInt>(piece.size());
        drain(Z_NO_FLUSH);
    };
    feed(start);
    for (std::size_t i = 0; i < copies; ++i) feed(text);
    stream.next_in = nullptr;
    stream.avail_in = 0;
    drain(Z_FINISH);
    deflateEnd(&stream);
    return out;
}
