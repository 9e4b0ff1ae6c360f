#include "service/answer_compression.h"

#include <zlib.h>
#include <zstd.h>

#include <memory>

namespace {

// Level 1 of each: several times smaller item lists at well over a hundred MB a second.
constexpr int zstd_level = 1;
constexpr int gzip_level = 1;
// zlib's window of 32 KiB with a gzip header and trailer.
constexpr int gzip_window_bits = 15 + 16;
constexpr int zlib_memory_level = 8;

struct ZstdContextFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};
using ZstdContext = std::unique_ptr<ZSTD_CCtx, ZstdContextFree>;

// A first guess at the compressed size; the output grows as needed.
std::size_t first_guess(std::size_t size) { return size / 4 + 4096; }

// The output grows by half again when the compressor fills it.
void grow(std::string& out, std::size_t used) { out.resize(used + out.size() / 2 + 4096); }

std::optional<std::string> zstd_compressed(std::string_view text) {
    // One context per thread, reused: setting one up costs more than compressing a small list.
    thread_local ZstdContext context(ZSTD_createCCtx());
    if (!context) return std::nullopt;
    ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    if (ZSTD_isError(ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, zstd_level)) ||
        ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(context.get(), text.size())))
        return std::nullopt;
    std::string out(first_guess(text.size()), '\0');
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    ZSTD_outBuffer to{out.data(), out.size(), 0};
    for (;;) {
        const std::size_t left = ZSTD_compressStream2(context.get(), &to, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) return std::nullopt;
        if (left == 0) break;
        grow(out, to.pos);
        to.dst = out.data();
        to.size = out.size();
    }
    out.resize(to.pos);
    out.shrink_to_fit();
    return out;
}

// A deflate stream that ends with its owner.
class GzipStream {
  public:
    GzipStream() {
        ready_ = deflateInit2(&stream_, gzip_level, Z_DEFLATED, gzip_window_bits, zlib_memory_level,
                              Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~GzipStream() {
        if (ready_) deflateEnd(&stream_);
    }
    GzipStream(const GzipStream&) = delete;
    GzipStream& operator=(const GzipStream&) = delete;

    bool ready() const { return ready_; }
    z_stream& get() { return stream_; }

  private:
    z_stream stream_{};
    bool ready_ = false;
};

std::optional<std::string> gzip_compressed(std::string_view text) {
    GzipStream gzip;
    if (!gzip.ready()) return std::nullopt;
    z_stream& stream = gzip.get();
    std::string out(first_guess(text.size()), '\0');
    std::size_t used = 0;
    std::size_t taken = 0;
    for (;;) {
        // zlib counts in 32 bits: a large text goes in in pieces.
        constexpr std::size_t piece = 1u << 30;
        const std::size_t in_left = text.size() - taken;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + taken));
        stream.avail_in = static_cast<uInt>(std::min(in_left, piece));
        const std::size_t out_left = std::min(out.size() - used, piece);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        stream.avail_out = static_cast<uInt>(out_left);
        const bool last = in_left <= piece;
        const uInt given = stream.avail_in;
        const int result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
        taken += given - stream.avail_in;
        used += out_left - stream.avail_out;
        if (result == Z_STREAM_END) break;
        if (result != Z_OK && result != Z_BUF_ERROR) return std::nullopt;
        if (used == out.size()) grow(out, used);
    }
    out.resize(used);
    out.shrink_to_fit();
    return out;
}

}  // namespace

std::optional<std::string> compressed_answer(ContentCoding coding, std::string_view text) {
    switch (coding) {
        case ContentCoding::Zstd:
            return zstd_compressed(text);
        case ContentCoding::Gzip:
            return gzip_compressed(text);
        case ContentCoding::Identity:
            break;
    }
    return std::string(text);
}
