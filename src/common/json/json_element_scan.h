#pragma once

#include <cstddef>

// Follows a JSON text by its strings and brackets alone, from the first byte of an element of an
// array, to find where the array's elements may be cut: just after a comma between two of them.
// It checks nothing else; whoever reads the bytes it passed over reads them fully. For a text
// that is valid up to a place, what it finds before that place is exact.
class JsonElementScan {
  public:
    enum class Stop {
        cut,        // just after a comma between elements, at least cut_at bytes from the start
        array_end,  // the array's ']' (or a bracket that closes more than was opened)
        bytes_end,  // the bytes given end first: call again with more
    };

    // start: the element's first byte; cut_at: how many bytes from there a comma starts to count.
    JsonElementScan(const char* start, std::size_t cut_at) : start_(start), cut_at_(cut_at) {}

    // Goes on from `at` (start, or where the call before stopped) through `end`, and leaves `at`
    // where it stopped. Fewer than 64 bytes left before end are only scanned when `last`.
    Stop scan(const char*& at, const char* end, bool last);

  private:
    static constexpr std::size_t kBlock = 64;

    // A whole block without a stop in it, passed at once where it can be; false when the block
    // must be followed byte by byte.
    bool skip_block(const char* block);
    // Byte by byte through end; true with `stop` set when it stops before.
    bool step(const char*& at, const char* end, Stop& stop);

    std::size_t offset(const char* at) const { return static_cast<std::size_t>(at - start_); }

    const char* const start_;
    const std::size_t cut_at_;
    bool in_string_ = false;
    bool escaped_ = false;  // in a string, just after a backslash
    long depth_ = 0;        // brackets open inside the element
};
