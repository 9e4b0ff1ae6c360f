// Accept-Encoding as the server reads it. The coding chosen is one the text names (by itself,
// as x-gzip, or through "*"); case does not matter; and a coding refused in front of the
// text (q=0) is never chosen, whatever follows.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "service/content_coding.h"

namespace {

std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool names(const std::string& text, const std::string& coding) {
    const std::string folded = upper(text);
    return folded.find(upper(coding)) != std::string::npos || folded.find('*') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const ContentCoding coding = preferred_coding(text);
    FUZZ_CHECK(coding == ContentCoding::Identity || coding == ContentCoding::Zstd ||
               coding == ContentCoding::Gzip);
    if (coding == ContentCoding::Zstd) FUZZ_CHECK(names(text, "zstd"));
    if (coding == ContentCoding::Gzip) FUZZ_CHECK(names(text, "gzip"));
    FUZZ_CHECK(preferred_coding(upper(text)) == coding);
    FUZZ_CHECK(preferred_coding("zstd;q=0, " + text) != ContentCoding::Zstd);
    FUZZ_CHECK(preferred_coding("gzip;q=0, " + text) != ContentCoding::Gzip);
    return 0;
}
