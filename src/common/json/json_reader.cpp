#include "common/json/json_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "common/json/json_name_index.h"

namespace {

bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The decimal exponent of a number's first significant digit (clamped far beyond any double):
// enough to tell a number too large for a double from one too small. raw is a valid JSON
// number that is not zero.
long long leading_exponent(std::string_view raw) {
    std::size_t i = raw[0] == '-' ? 1 : 0;
    long long integer_digits = 0;
    long long first = -1;  // index among all mantissa digits of the first one that is not 0
    long long digit_index = 0;
    for (; i < raw.size() && is_digit(raw[i]); ++i, ++digit_index, ++integer_digits)
        if (first < 0 && raw[i] != '0') first = digit_index;
    if (i < raw.size() && raw[i] == '.') {
        for (++i; i < raw.size() && is_digit(raw[i]); ++i, ++digit_index)
            if (first < 0 && raw[i] != '0') first = digit_index;
    }
    long long exponent = 0;
    if (i < raw.size() && (raw[i] == 'e' || raw[i] == 'E')) {
        ++i;
        const bool negative = raw[i] == '-';
        if (raw[i] == '-' || raw[i] == '+') ++i;
        for (; i < raw.size(); ++i)
            if (exponent < 1000000000) exponent = exponent * 10 + (raw[i] - '0');
        if (negative) exponent = -exponent;
    }
    return integer_digits - 1 - first + exponent;
}

// The nearest double of a valid JSON number; beyond the range, infinity or zero with its sign.
double number_value(std::string_view raw) {
    double value = 0;
    const auto [end, status] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    (void)end;
    if (status != std::errc::result_out_of_range) return value;
    const bool negative = raw[0] == '-';
    if (leading_exponent(raw) > 0)
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    return negative ? -0.0 : 0.0;
}

// The names of one open object, kept only when they must be unique.
struct ObjectNames {
    std::string bytes;
    std::vector<std::size_t> ends;
    JsonNameIndex index;

    void clear() {
        bytes.clear();
        ends.clear();
        index.clear();
    }
    std::string_view at(std::size_t position) const {
        const std::size_t start = position == 0 ? 0 : ends[position - 1];
        return std::string_view(bytes).substr(start, ends[position] - start);
    }
    // False when the object already has the name.
    bool add(std::string_view name) {
        const std::size_t count = ends.size();
        const auto name_at = [this](std::size_t position) { return at(position); };
        if (index.find_or_add(name, count, name_at) != count) return false;
        bytes.append(name);
        ends.push_back(bytes.size());
        return true;
    }
};

class Reader {
  public:
    Reader(std::string_view text, const JsonRules& rules, JsonHandler& handler, JsonError& error)
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          rules_(rules),
          limits_(rules.limits),
          handler_(handler),
          error_(error) {}

    bool read() {
        if (static_cast<std::size_t>(end_ - begin_) > limits_.max_text_bytes)
            return fail(JsonErrorKind::TextTooLong,
                        "text longer than " + std::to_string(limits_.max_text_bytes) + " bytes");
        if (end_ - p_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
        if (!read_value_and_containers()) return false;
        skip_white_space();
        if (p_ == end_) return true;
        return fail(JsonErrorKind::TrailingBytes, "bytes after the JSON value");
    }

  private:
    struct Container {
        bool object;
        std::size_t count;  // members or elements so far
    };

    // The whole value, without recursion: after each value, the open containers are closed or
    // continued until another value is due or none is open.
    bool read_value_and_containers() {
        for (;;) {
            bool opened = false;
            if (!value(opened)) return false;
            if (opened) continue;
            if (!after_value()) return false;
            if (containers_.empty()) return true;
        }
    }

    // One value. An array or object that is not empty is only opened (and its first member's
    // name read): `opened` tells that its first value is due.
    bool value(bool& opened) {
        skip_white_space();
        if (p_ == end_) return syntax("expected a value, the text ends");
        if (++values_ > limits_.max_values)
            return fail(JsonErrorKind::TooManyValues,
                        "more than " + std::to_string(limits_.max_values) + " values");
        switch (*p_) {
            case '{':
            case '[':
                return open(*p_ == '{', opened);
            case '"': {
                std::string_view text;
                return read_string(text) && handled(handler_.string_value(text));
            }
            case 't':
                return literal("true") && handled(handler_.boolean(true));
            case 'f':
                return literal("false") && handled(handler_.boolean(false));
            case 'n':
                return literal("null") && handled(handler_.null());
            default:
                if (*p_ == '-' || is_digit(*p_)) return read_number();
                return syntax("expected a value");
        }
    }

    bool open(bool object, bool& opened) {
        if (containers_.size() >= limits_.max_depth)
            return fail(JsonErrorKind::TooDeep,
                        "nested deeper than " + std::to_string(limits_.max_depth) + " levels");
        ++p_;
        if (!handled(object ? handler_.start_object() : handler_.start_array())) return false;
        containers_.push_back({object, 0});
        if (object && rules_.unique_names) names_of_open_object().clear();
        skip_white_space();
        if (p_ < end_ && *p_ == (object ? '}' : ']')) return close();
        opened = true;
        return object ? member_name() : next_element();
    }

    // After a value: closes what ends here, then moves to the next member or element, if any.
    bool after_value() {
        while (!containers_.empty()) {
            skip_white_space();
            const bool object = containers_.back().object;
            if (p_ == end_)
                return syntax(object ? "expected ',' or '}', the text ends"
                                     : "expected ',' or ']', the text ends");
            if (*p_ == ',') {
                ++p_;
                skip_white_space();
                return object ? member_name() : next_element();
            }
            if (*p_ != (object ? '}' : ']'))
                return syntax(object ? "expected ',' or '}'" : "expected ',' or ']'");
            if (!close()) return false;
        }
        return true;
    }

    bool close() {
        ++p_;
        const bool object = containers_.back().object;
        containers_.pop_back();
        return handled(object ? handler_.end_object() : handler_.end_array());
    }

    bool count_member() {
        if (++containers_.back().count > limits_.max_members)
            return fail(JsonErrorKind::TooManyMembers, "more than " +
                                                           std::to_string(limits_.max_members) +
                                                           " members in one object or array");
        return true;
    }

    bool next_element() { return count_member(); }

    // A member's name and the colon after it; the value follows.
    bool member_name() {
        if (p_ == end_ || *p_ != '"') return syntax("expected a member name");
        const std::size_t at = offset();
        if (!count_member()) return false;
        std::string_view name;
        if (!read_string(name)) return false;
        if (rules_.unique_names && !names_of_open_object().add(name)) {
            p_ = begin_ + at;
            return fail(JsonErrorKind::DuplicateName, "a member name given twice in one object");
        }
        if (!handled(handler_.member_name(name))) return false;
        skip_white_space();
        if (p_ == end_ || *p_ != ':') return syntax("expected ':'");
        ++p_;
        return true;
    }

    ObjectNames& names_of_open_object() {
        const std::size_t depth = containers_.size();
        if (names_.size() < depth) names_.resize(depth);
        return names_[depth - 1];
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - p_) < word.size() ||
            std::string_view(p_, word.size()) != word)
            return syntax("expected a value");
        p_ += word.size();
        return true;
    }

    bool read_number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (p_ == end_ || !is_digit(*p_)) return syntax("expected a digit");
        if (*p_ == '0') {
            ++p_;
        } else {
            while (p_ < end_ && is_digit(*p_)) ++p_;
        }
        const char* integer_end = p_;
        bool whole = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || !is_digit(*p_)) return syntax("expected a digit after '.'");
            while (p_ < end_ && is_digit(*p_)) ++p_;
            whole = false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || !is_digit(*p_)) return syntax("expected a digit in the exponent");
            while (p_ < end_ && is_digit(*p_)) ++p_;
            whole = false;
        }
        const std::string_view raw(start, static_cast<std::size_t>(p_ - start));
        if (whole) {
            const char* digits = negative ? start + 1 : start;
            std::uint64_t magnitude = 0;
            const auto [end, status] = std::from_chars(digits, integer_end, magnitude);
            (void)end;
            if (status == std::errc()) {
                constexpr auto kSignedMax =
                    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
                if (!negative && magnitude > kSignedMax)
                    return handled(handler_.unsigned_integer(magnitude));
                if (!negative)
                    return handled(handler_.integer(static_cast<std::int64_t>(magnitude)));
                if (magnitude <= kSignedMax + 1)
                    // Negated in unsigned arithmetic, so that -2^63 needs no signed overflow.
                    return handled(handler_.integer(static_cast<std::int64_t>(0 - magnitude)));
            }
        }
        return handled(handler_.number(number_value(raw), raw));
    }

    // A string from its opening quote; `text` views the input itself when nothing is escaped,
    // otherwise the decoded copy in scratch_.
    bool read_string(std::string_view& text) {
        ++p_;
        const char* run = p_;
        bool decoded = false;
        scratch_.clear();
        for (;;) {
            if (p_ == end_) return syntax("the text ends inside a string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\') {
                scratch_.append(run, p_);
                decoded = true;
                if (!read_escape()) return false;
                run = p_;
            } else if (c < 0x20) {
                return syntax("control character in a string");
            } else if (c < 0x80) {
                ++p_;
            } else if (!skip_utf8_sequence()) {
                return false;
            }
        }
        if (decoded) {
            scratch_.append(run, p_);
            text = scratch_;
        } else {
            text = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
        if (text.size() > limits_.max_string_bytes)
            return fail(
                JsonErrorKind::StringTooLong,
                "string longer than " + std::to_string(limits_.max_string_bytes) + " bytes");
        ++p_;
        return true;
    }

    // One escape from its backslash, appended to scratch_ decoded.
    bool read_escape() {
        ++p_;
        if (p_ == end_) return syntax("the text ends inside a string");
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                scratch_ += c;
                return true;
            case 'b':
                scratch_ += '\b';
                return true;
            case 'f':
                scratch_ += '\f';
                return true;
            case 'n':
                scratch_ += '\n';
                return true;
            case 'r':
                scratch_ += '\r';
                return true;
            case 't':
                scratch_ += '\t';
                return true;
            case 'u':
                break;
            default:
                --p_;
                return syntax("unknown escape in a string");
        }
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        const bool is_high = unit >= 0xD800 && unit <= 0xDBFF;
        const bool is_low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (rules_.lone_surrogates && (is_low || (is_high && !low_surrogate_follows()))) {
            append_utf8(scratch_, unit);
            return true;
        }
        if (is_low) return syntax("low surrogate without a high one before it");
        if (is_high) {
            std::uint32_t low = 0;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                return syntax("high surrogate without a low one after it");
            p_ += 2;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return syntax("high surrogate without a low one after it");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(scratch_, unit);
        return true;
    }

    // Whether the next escape is \uXXXX of a low surrogate; nothing is consumed.
    bool low_surrogate_follows() const {
        if (end_ - p_ < 6 || p_[0] != '\\' || p_[1] != 'u') return false;
        std::uint32_t unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = hex_value(p_[i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return unit >= 0xDC00 && unit <= 0xDFFF;
    }

    bool read_hex4(std::uint32_t& unit) {
        if (end_ - p_ < 4) return syntax("expected four hexadecimal digits after \\u");
        for (int i = 0; i < 4; ++i) {
            const int digit = hex_value(p_[i]);
            if (digit < 0) return syntax("expected four hexadecimal digits after \\u");
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        p_ += 4;
        return true;
    }

    // A multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool skip_utf8_sequence() {
        const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = byte(0);
        std::ptrdiff_t length = 0;
        unsigned char second_min = 0x80;
        unsigned char second_max = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) second_min = 0xA0;
            if (lead == 0xED) second_max = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) second_min = 0x90;
            if (lead == 0xF4) second_max = 0x8F;
        } else {
            return syntax("text is not UTF-8");
        }
        if (end_ - p_ < length) return syntax("text is not UTF-8");
        if (byte(1) < second_min || byte(1) > second_max) return syntax("text is not UTF-8");
        for (std::ptrdiff_t i = 2; i < length; ++i)
            if (byte(i) < 0x80 || byte(i) > 0xBF) return syntax("text is not UTF-8");
        p_ += length;
        return true;
    }

    void skip_white_space() {
        while (p_ < end_ && is_white_space(*p_)) ++p_;
    }

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    bool handled(bool go_on) { return go_on || fail(JsonErrorKind::Stopped, "reading stopped"); }

    bool syntax(const std::string& what) { return fail(JsonErrorKind::Syntax, what); }

    bool fail(JsonErrorKind kind, const std::string& what) {
        error_.kind = kind;
        error_.offset = offset();
        error_.text = what + " at byte " + std::to_string(error_.offset);
        return false;
    }

    const char* const begin_;
    const char* p_;
    const char* const end_;
    const JsonRules& rules_;
    const JsonLimits& limits_;
    JsonHandler& handler_;
    JsonError& error_;
    std::vector<Container> containers_;
    // Per depth, the names of the object open there (under unique_names), reused by later
    // objects at that depth.
    std::vector<ObjectNames> names_;
    std::string scratch_;
    std::size_t values_ = 0;
};

}  // namespace

JsonRules request_json_rules() {
    JsonRules rules;
    rules.limits.max_depth = 32;
    rules.limits.max_values = std::size_t{1} << 20;
    rules.unique_names = true;
    return rules;
}

JsonRules answer_json_rules() {
    JsonRules rules;
    rules.limits.max_depth = 512;
    rules.unique_names = false;
    rules.lone_surrogates = true;
    rules.long_integers_as_written = true;
    return rules;
}

bool read_json(std::string_view text, const JsonRules& rules, JsonHandler& handler,
               JsonError& error) {
    return Reader(text, rules, handler, error).read();
}
