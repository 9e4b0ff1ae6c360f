#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

// Reading JSON text (RFC 8259, UTF-8) in one pass over a byte range, in time and memory linear
// in its size, with no recursion: the reader reports what it reads to a handler as events, so a
// caller can build its own form of the document; json_document.h builds a Json from them.

// Bounds checked while reading; reading stops at the first one passed.
struct JsonLimits {
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

    std::size_t max_depth = 512;           // arrays and objects open at once
    std::size_t max_members = kNone;       // members of one object, elements of one array
    std::size_t max_values = kNone;        // values in the whole text, containers included
    std::size_t max_string_bytes = kNone;  // one string or member name, once decoded
    std::size_t max_text_bytes = kNone;    // the whole text
};

struct JsonRules {
    JsonLimits limits;
    // A member name given twice in one object (compared once unescaped) is an error. Otherwise
    // the handler is told of both.
    bool unique_names = false;
    // A \uXXXX escape of a surrogate without its other half is kept, as the three bytes UTF-8
    // would give that code unit were it a character (json_text writes them as the escape again).
    // Otherwise it is an error.
    bool lone_surrogates = false;
    // A document built from the text (json_document.h) keeps an integer beyond 64 bits as its
    // digits (number_as_written, json_value.h) instead of the nearest double.
    bool long_integers_as_written = false;
};

// Requests to the organisation server: unique names, no lone surrogates, at most 32 levels and
// 2^20 values (a 16 MiB user document holds fewer than 800,000).
JsonRules request_json_rules();
// Server answers and the local files: the last of a name given twice wins, lone surrogates and
// long integers are kept so that a document is written back as it was, nested at most 512
// levels.
JsonRules answer_json_rules();

enum class JsonErrorKind {
    Syntax,         // not JSON
    DuplicateName,  // a name given twice under unique_names
    TrailingBytes,  // something other than white space after the value
    TooDeep,        // the limits, in the order of JsonLimits
    TooManyMembers,
    TooManyValues,
    StringTooLong,
    TextTooLong,
    Stopped,  // the handler returned false
};

struct JsonError {
    JsonErrorKind kind = JsonErrorKind::Syntax;
    std::size_t offset = 0;  // the byte at which reading stopped
    std::string text;        // what is wrong and where: "expected ':' at byte 7"
};

class JsonElementSink;

// The events of one document, in text order. Strings and names arrive decoded (escapes and
// surrogate pairs resolved, UTF-8 checked; a lone surrogate kept under the rules in its
// three-byte form); a view is valid only during the call. Every method
// returns false to stop reading (the error is then Stopped).
class JsonHandler {
  public:
    virtual ~JsonHandler() = default;

    virtual bool start_object() = 0;
    // Before each member's value.
    virtual bool member_name(std::string_view name) = 0;
    virtual bool end_object() = 0;
    virtual bool start_array() = 0;
    virtual bool end_array() = 0;
    virtual bool string_value(std::string_view text) = 0;
    // A number without fraction or exponent that fits 64 bits signed.
    virtual bool integer(std::int64_t value) = 0;
    // One without fraction or exponent above the signed range, up to 2^64 - 1.
    virtual bool unsigned_integer(std::uint64_t value) = 0;
    // Any other number: with a fraction or an exponent, or an integer beyond 64 bits (its raw
    // text then has neither). The value is the nearest double; beyond the double range it is
    // infinity with the number's sign, as the program's own number conversions read it.
    virtual bool number(double value, std::string_view raw) = 0;
    virtual bool boolean(bool value) = 0;
    virtual bool null() = 0;

    // Asked right after each start_array() that returned true: where that array's elements may be
    // read on other threads while this reader goes on, or nullptr to have them here as events.
    virtual JsonElementSink* elements_elsewhere() { return nullptr; }
};

// The elements of one array read range by range on other threads, each range by a handler of its
// own, while the reader follows only strings and brackets to find where to cut the next range.
// A range whose reading fails makes the whole text fail with that error, the first in text
// order, exactly as reading it here would have (the handler may by then have had events from
// beyond it). Only under rules that count no members, values
// or text bytes (answer_json_rules()), since a range is read without what came before it; under
// others the sink is not used.
class JsonElementSink {
  public:
    virtual ~JsonElementSink() = default;

    // A range ends at the first comma between elements at least this many bytes after its start.
    virtual std::size_t range_bytes() const = 0;
    // A handler for one range, on the reading thread: its events start with the range's first
    // element, inside the array.
    virtual std::unique_ptr<JsonHandler> range_handler() = 0;
    // A range read to its end without an error: in text order, one call at a time, on any thread,
    // all of them before the array's end_array().
    virtual void range_read(JsonHandler& handler) = 0;
};

// A text read while it still arrives (an answer coming off the network): the reader asks for
// more whenever it reaches the end of what has come. Every view given starts at the same first
// byte and holds what the one before held, unchanged, so views into it stay valid.
class ArrivingText {
  public:
    virtual ~ArrivingText() = default;

    // The text so far, once it holds more than `size` bytes or is complete (then all of it):
    // a view no longer than `size` means the text ends there.
    virtual std::string_view wait_beyond(std::size_t size) = 0;
};

// Reads the whole text as one JSON value, an optional UTF-8 byte-order mark first, and nothing
// but JSON white space after it. True when it is one under the rules; otherwise false with error
// set, and the handler may have seen events of the part before the error.
bool read_json(std::string_view text, const JsonRules& rules, JsonHandler& handler,
               JsonError& error);
// The same over a text that is still arriving; the events come as its bytes do.
bool read_json(ArrivingText& text, const JsonRules& rules, JsonHandler& handler, JsonError& error);
