#include "log/text_excerpt.h"

std::string text_excerpt(const std::string& text, std::size_t characters) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        // Each character starts with a byte that is not a continuation byte.
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        if (seen == characters) return text.substr(0, at) + "...";
        ++seen;
    }
    return text;
}
