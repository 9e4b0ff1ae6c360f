#include "common/json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "common/json/json_element_scan.h"
#include "common/json/json_name_index.h"
#include "common/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

bool is_white_space(char c) {
    return static_cast<unsigned char>(c) <= ' ' &&
           (c == ' ' || c == '\t' || c == '\n' || c == '\r');
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Each byte's value as a hexadecimal digit, or -1.
class HexDigits {
  public:
    constexpr HexDigits() : values_() {
        for (int& value : values_) value = -1;
        for (int i = 0; i < 10; ++i) values_['0' + i] = i;
        for (int i = 0; i < 6; ++i) values_['a' + i] = values_['A' + i] = 10 + i;
    }
    constexpr int of(char c) const { return values_[static_cast<unsigned char>(c)]; }

  private:
    int values_[256];
};
constexpr HexDigits kHexDigits;

// A byte that neither ends a string nor starts an escape, a control character or a multi-byte
// sequence.
bool is_plain(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

// The first byte from p that is not plain, or end; sixteen bytes at a time where SSE2 is there.
const char* skip_plain_bytes(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    // Compared as signed bytes, those of 0x80 and above are below it too.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)),
            _mm_cmplt_epi8(bytes, space));
        const int mask = _mm_movemask_epi8(special);
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    while (p < end && is_plain(*p)) ++p;
    return p;
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The decoded bytes of a string with escapes: written through a pointer, its block kept for the
// next string.
class DecodedText {
  public:
    void clear() { size_ = 0; }
    void append(const char* bytes, std::size_t count) {
        if (count == 0) return;
        if (count > capacity_ - size_) grow(count);
        std::memcpy(data_.get() + size_, bytes, count);
        size_ += count;
    }
    void push(char c) {
        if (size_ == capacity_) grow(1);
        data_[size_++] = c;
    }
    void push_code_point(std::uint32_t code) {
        if (capacity_ - size_ < 4) grow(4);
        size_ += encode_utf8(code, data_.get() + size_);
    }
    std::string_view view() const { return {data_.get(), size_}; }

  private:
    void grow(std::size_t count) {
        const std::size_t capacity =
            std::max(capacity_ * 2, std::max<std::size_t>(size_ + count, 64));
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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

struct Container {
    bool object;
    std::size_t count;  // members or elements so far
};

// One range of an array's elements, to be read on another thread.
struct ElementRange {
    const char* text;                   // the whole text's first byte, from which offsets count
    const char* from;                   // the range's first element
    const char* to;                     // just after the comma that ends it
    std::vector<Container> containers;  // open around it, the array last
    std::unique_ptr<JsonHandler> handler;
    bool done = false;
    bool read = false;
    JsonError error;
    std::exception_ptr thrown;  // by the handler, as reading here would have thrown it
};

bool read_range(ElementRange& range, const JsonRules& rules);

// The ranges of one array's elements, read by a few threads of their own; each range read is
// handed to the sink in text order. Destroyed, it waits for the ranges under way and reads no
// others.
class RangeReading {
  public:
    RangeReading(JsonElementSink& sink, const JsonRules& rules, std::size_t depth)
        : sink_(sink), rules_(rules), depth_(depth) {}
    ~RangeReading() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    RangeReading(const RangeReading&) = delete;
    RangeReading& operator=(const RangeReading&) = delete;

    JsonElementSink& sink() const { return sink_; }
    // The array's depth: the number of containers open inside it.
    std::size_t depth() const { return depth_; }
    // Set once no further range can be cut off: the rest is read where the array is.
    bool exhausted = false;

    void add(std::unique_ptr<ElementRange> range) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            ranges_.push_back(std::move(range));
        }
        if (threads_.size() < thread_count()) threads_.emplace_back([this] { work(); });
        work_.notify_one();
    }

    // Waits until every range is read and handed on; the first failed one's error, if any, or
    // what it threw, thrown here.
    std::optional<JsonError> finish() {
        std::unique_lock<std::mutex> lock(mutex_);
        delivered_all_.wait(lock, [&] { return delivered_ == ranges_.size(); });
        if (thrown_) std::rethrow_exception(thrown_);
        return first_error_;
    }

  private:
    // The transfer and the reader that cuts the ranges have a core each; up to four more read.
    static std::size_t thread_count() {
        const unsigned cores = std::thread::hardware_concurrency();
        return cores <= 3 ? 1 : std::min<std::size_t>(cores - 2, 4);
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || next_ < ranges_.size(); });
            if (stopping_) return;
            ElementRange& range = *ranges_[next_++];
            lock.unlock();
            try {
                range.read = read_range(range, rules_);
            } catch (...) {
                range.thrown = std::current_exception();
            }
            lock.lock();
            range.done = true;
            deliver(lock);
        }
    }

    // Hands on, in text order, every range read that has not been; one thread at a time does.
    void deliver(std::unique_lock<std::mutex>& lock) {
        if (delivering_) return;
        delivering_ = true;
        while (delivered_ < ranges_.size() && ranges_[delivered_]->done) {
            ElementRange& range = *ranges_[delivered_];
            if (!first_error_ && !thrown_) {
                if (range.thrown) {
                    thrown_ = range.thrown;
                } else if (!range.read) {
                    first_error_ = range.error;
                } else {
                    lock.unlock();
                    std::exception_ptr thrown;
                    try {
                        sink_.range_read(*range.handler);
                    } catch (...) {
                        thrown = std::current_exception();
                    }
                    range.handler.reset();
                    lock.lock();
                    if (thrown) thrown_ = thrown;
                }
            }
            ++delivered_;
        }
        delivering_ = false;
        delivered_all_.notify_all();
    }

    JsonElementSink& sink_;
    const JsonRules& rules_;
    const std::size_t depth_;
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable delivered_all_;
    std::vector<std::unique_ptr<ElementRange>> ranges_;
    std::size_t next_ = 0;       // the first range no thread has taken
    std::size_t delivered_ = 0;  // ranges handed on (or passed over after a failure)
    bool delivering_ = false;
    bool stopping_ = false;
    std::optional<JsonError> first_error_;
    std::exception_ptr thrown_;
};

class Reader {
  public:
    // `arriving`: the text is still arriving, and `text` is what has come so far.
    Reader(std::string_view text, ArrivingText* arriving, const JsonRules& rules,
           JsonHandler& handler, JsonError& error)
        : begin_(text.data()),
          p_(text.data()),
          end_(text.data() + text.size()),
          arriving_(arriving),
          rules_(rules),
          limits_(rules.limits),
          handler_(handler),
          error_(error) {}

    // A reader of one range of elements: the text ends at the range's end, and reading stops
    // there, just after its last comma.
    Reader(const ElementRange& range, const JsonRules& rules, JsonHandler& handler,
           JsonError& error)
        : begin_(range.text),
          p_(range.from),
          end_(range.to),
          arriving_(nullptr),
          rules_(rules),
          limits_(rules.limits),
          handler_(handler),
          error_(error),
          containers_(range.containers),
          range_end_(range.to),
          floor_(range.containers.size()) {}

    // The range's elements, each with what follows it up to its comma.
    bool read_range() {
        skip_white_space();
        return next_element() && read_value_and_containers();
    }

    // The whole text; a range read elsewhere that failed is the error, being before anything
    // read here after it was cut off.
    bool read() {
        const bool read_here = read_text();
        if (!ranges_) return read_here;
        const std::optional<JsonError> failed = ranges_->finish();
        ranges_.reset();
        if (!failed) return read_here;
        error_ = *failed;
        return false;
    }

  private:
    bool read_text() {
        if (static_cast<std::size_t>(end_ - begin_) > limits_.max_text_bytes)
            return text_too_long();
        if (have(3) && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
        if (!read_value_and_containers()) return false;
        skip_white_space();
        if (too_long_) return text_too_long();
        if (p_ == end_) return true;
        return fail(JsonErrorKind::TrailingBytes, "bytes after the JSON value");
    }

    // More of an arriving text, waited for; false at the end of the text (or once it has grown
    // past the size limit, which the error then reports).
    bool more() {
        if (!arriving_ || too_long_) return false;
        const auto size = static_cast<std::size_t>(end_ - begin_);
        const std::string_view text = arriving_->wait_beyond(size);
        if (text.size() <= size) {
            arriving_ = nullptr;  // complete: nothing more to wait for
            return false;
        }
        if (text.size() > limits_.max_text_bytes) {
            too_long_ = true;
            return false;
        }
        end_ = begin_ + text.size();
        return true;
    }
    bool at_end() { return p_ == end_ && !more(); }
    // At least n bytes from p_; false when the text ends before.
    bool have(std::size_t n) {
        while (static_cast<std::size_t>(end_ - p_) < n)
            if (!more()) return false;
        return true;
    }

    // The whole value, without recursion: after each value, the open containers are closed or
    // continued until another value is due or none is open.
    bool read_value_and_containers() {
        for (;;) {
            bool opened = false;
            if (!value(opened)) return false;
            if (opened) continue;
            if (!after_value()) return false;
            if (containers_.empty() || range_done_) return true;
        }
    }

    // One value. An array or object that is not empty is only opened (and its first member's
    // name read): `opened` tells that its first value is due.
    bool value(bool& opened) {
        skip_white_space();
        if (p_ == end_) return syntax("expected a value, the text ends");
        if (++values_ > limits_.max_values) return too_many_values();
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
        if (containers_.size() >= limits_.max_depth) return too_deep();
        ++p_;
        if (!handled(object ? handler_.start_object() : handler_.start_array())) return false;
        containers_.push_back({object, 0});
        if (!object) offer_elements();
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
                if (p_ == range_end_ && containers_.size() == floor_) {
                    range_done_ = true;
                    return true;
                }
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
        // A range never closes the array it lies in: the scan that cut it would have ended there.
        if (containers_.size() == floor_) return syntax("expected a value");
        if (ranges_ && containers_.size() == ranges_->depth()) {
            const std::optional<JsonError> failed = ranges_->finish();
            ranges_.reset();
            if (failed) {
                error_ = *failed;
                return false;
            }
        }
        ++p_;
        const bool object = containers_.back().object;
        containers_.pop_back();
        return handled(object ? handler_.end_object() : handler_.end_array());
    }

    bool count_member() {
        return ++containers_.back().count <= limits_.max_members || too_many_members();
    }

    bool next_element() {
        if (ranges_ && !ranges_->exhausted && containers_.size() == ranges_->depth())
            hand_off_elements();
        return count_member();
    }

    // An array just opened whose elements the handler would have read elsewhere, when the rules
    // count nothing a range cannot see. Arrays inside one already handed off stay here.
    void offer_elements() {
        if (ranges_ || floor_ > 0) return;
        if (limits_.max_members != JsonLimits::kNone || limits_.max_values != JsonLimits::kNone ||
            limits_.max_text_bytes != JsonLimits::kNone)
            return;
        if (JsonElementSink* sink = handler_.elements_elsewhere())
            ranges_ = std::make_unique<RangeReading>(*sink, rules_, containers_.size());
    }

    // From an element's first byte: cuts off ranges of elements for other threads as long as
    // the array goes on beyond one more range; the rest is read here.
    void hand_off_elements() {
        JsonElementSink& sink = ranges_->sink();
        while (const char* cut = element_cut(sink.range_bytes())) {
            auto range = std::make_unique<ElementRange>();
            range->text = begin_;
            range->from = p_;
            range->to = cut;
            range->containers = containers_;
            range->handler = sink.range_handler();
            ranges_->add(std::move(range));
            p_ = cut;
            skip_white_space();
        }
        ranges_->exhausted = true;
    }

    // Just after the first comma between elements at least `bytes` from p_, waiting for the
    // text as needed; nullptr when the array or the text ends first.
    const char* element_cut(std::size_t bytes) {
        JsonElementScan scan(p_, std::max<std::size_t>(bytes, 1));
        const char* at = p_;
        for (;;) {
            const JsonElementScan::Stop stop = scan.scan(at, end_, false);
            if (stop == JsonElementScan::Stop::cut) return at;
            if (stop == JsonElementScan::Stop::array_end) return nullptr;
            if (!more())
                return scan.scan(at, end_, true) == JsonElementScan::Stop::cut ? at : nullptr;
        }
    }

    // A member's name and the colon after it; the value follows. White space before the name
    // has been skipped.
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
        if (!have(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0)
            return syntax("expected a value");
        p_ += word.size();
        return true;
    }

    bool read_number() {
        const char* start = p_;
        const bool negative = *p_ == '-';
        if (negative) ++p_;
        if (at_end() || !is_digit(*p_)) return syntax("expected a digit");
        // The digits read as one integer, exact while there are at most 19 of them.
        constexpr std::size_t kExactDigits = 19;
        std::uint64_t digits_value = 0;
        std::size_t digits = 1;
        if (*p_ == '0') {
            ++p_;
        } else {
            digits_value = static_cast<std::uint64_t>(*p_++ - '0');
            for (; !at_end() && is_digit(*p_); ++p_, ++digits)
                digits_value = digits_value * 10 + static_cast<std::uint64_t>(*p_ - '0');
        }
        const char* integer_end = p_;
        const std::size_t integer_digits = digits;
        std::uint64_t integer_value = digits_value;
        long long power = 0;  // of ten, by which digits_value is to be multiplied
        bool whole = true;
        if (!at_end() && *p_ == '.') {
            ++p_;
            if (at_end() || !is_digit(*p_)) return syntax("expected a digit after '.'");
            for (; !at_end() && is_digit(*p_); ++p_, ++digits, --power)
                if (digits < kExactDigits)
                    digits_value = digits_value * 10 + static_cast<std::uint64_t>(*p_ - '0');
            whole = false;
        }
        if (!at_end() && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            const bool exponent_negative = !at_end() && *p_ == '-';
            if (!at_end() && (*p_ == '+' || *p_ == '-')) ++p_;
            if (at_end() || !is_digit(*p_)) return syntax("expected a digit in the exponent");
            long long exponent = 0;
            for (; !at_end() && is_digit(*p_); ++p_)
                if (exponent < 100000) exponent = exponent * 10 + (*p_ - '0');
            power += exponent_negative ? -exponent : exponent;
            whole = false;
        }
        const std::string_view raw(start, static_cast<std::size_t>(p_ - start));
        if (whole) {
            // Beyond 19 digits the running value may have wrapped: the digits are read again.
            if (integer_digits > kExactDigits &&
                std::from_chars(negative ? start + 1 : start, integer_end, integer_value).ec !=
                    std::errc())
                return handled(handler_.number(number_value(raw), raw));
            constexpr auto kSignedMax =
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
            if (!negative)
                return handled(integer_value > kSignedMax
                                   ? handler_.unsigned_integer(integer_value)
                                   : handler_.integer(static_cast<std::int64_t>(integer_value)));
            if (integer_value <= kSignedMax + 1)
                // Negated in unsigned arithmetic, so that -2^63 needs no signed overflow.
                return handled(handler_.integer(static_cast<std::int64_t>(0 - integer_value)));
            return handled(handler_.number(number_value(raw), raw));
        }
        // Digits and a power of ten that a double both holds exactly: one division or
        // multiplication, rounded once, is the nearest double, as the full conversion finds.
        constexpr std::uint64_t kExactInDouble = std::uint64_t{1} << 53;
        constexpr long long kExactPowers = 22;
        if (digits <= kExactDigits && digits_value <= kExactInDouble && power >= -kExactPowers &&
            power <= kExactPowers) {
            const auto mantissa = static_cast<double>(digits_value);
            const double value = power < 0 ? mantissa / kExactPowersOfTen[-power]
                                           : mantissa * kExactPowersOfTen[power];
            return handled(handler_.number(negative ? -value : value, raw));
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
            p_ = skip_plain_bytes(p_, end_);
            if (p_ == end_) {
                if (!more()) return syntax("the text ends inside a string");
                continue;
            }
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') break;
            if (c == '\\') {
                scratch_.append(run, static_cast<std::size_t>(p_ - run));
                decoded = true;
                if (!read_escape()) return false;
                run = p_;
            } else if (c < 0x20) {
                return syntax("control character in a string");
            } else if (!skip_utf8_sequence()) {
                return false;
            }
        }
        if (decoded) {
            scratch_.append(run, static_cast<std::size_t>(p_ - run));
            text = scratch_.view();
        } else {
            text = std::string_view(run, static_cast<std::size_t>(p_ - run));
        }
        if (text.size() > limits_.max_string_bytes) return string_too_long();
        ++p_;
        return true;
    }

    // One escape from its backslash, appended to scratch_ decoded.
    bool read_escape() {
        ++p_;
        if (at_end()) return syntax("the text ends inside a string");
        const char c = *p_++;
        switch (c) {
            case '"':
            case '\\':
            case '/':
                scratch_.push(c);
                return true;
            case 'b':
                scratch_.push('\b');
                return true;
            case 'f':
                scratch_.push('\f');
                return true;
            case 'n':
                scratch_.push('\n');
                return true;
            case 'r':
                scratch_.push('\r');
                return true;
            case 't':
                scratch_.push('\t');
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
            scratch_.push_code_point(unit);
            return true;
        }
        if (is_low) return syntax("low surrogate without a high one before it");
        if (is_high) {
            std::uint32_t low = 0;
            if (!have(2) || p_[0] != '\\' || p_[1] != 'u')
                return syntax("high surrogate without a low one after it");
            p_ += 2;
            if (!read_hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return syntax("high surrogate without a low one after it");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        scratch_.push_code_point(unit);
        return true;
    }

    // Whether the next escape is \uXXXX of a low surrogate; nothing is consumed (an arriving
    // text may be waited for).
    bool low_surrogate_follows() {
        if (!have(6) || p_[0] != '\\' || p_[1] != 'u') return false;
        std::uint32_t unit = 0;
        for (int i = 2; i < 6; ++i) {
            const int digit = kHexDigits.of(p_[i]);
            if (digit < 0) return false;
            unit = unit * 16 + static_cast<std::uint32_t>(digit);
        }
        return unit >= 0xDC00 && unit <= 0xDFFF;
    }

    bool read_hex4(std::uint32_t& unit) {
        if (!have(4)) return syntax("expected four hexadecimal digits after \\u");
        const int digits[] = {kHexDigits.of(p_[0]), kHexDigits.of(p_[1]), kHexDigits.of(p_[2]),
                              kHexDigits.of(p_[3])};
        if ((digits[0] | digits[1] | digits[2] | digits[3]) < 0)
            return syntax("expected four hexadecimal digits after \\u");
        unit = static_cast<std::uint32_t>(digits[0] << 12 | digits[1] << 8 | digits[2] << 4 |
                                          digits[3]);
        p_ += 4;
        return true;
    }

    // A multi-byte UTF-8 sequence: no overlong forms, no surrogates, nothing above U+10FFFF.
    bool skip_utf8_sequence() {
        const auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
        const unsigned char lead = byte(0);
        std::size_t length = 0;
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
        if (!have(length)) return syntax("text is not UTF-8");
        if (byte(1) < second_min || byte(1) > second_max) return syntax("text is not UTF-8");
        for (std::size_t i = 2; i < length; ++i)
            if (byte(static_cast<std::ptrdiff_t>(i)) < 0x80 ||
                byte(static_cast<std::ptrdiff_t>(i)) > 0xBF)
                return syntax("text is not UTF-8");
        p_ += length;
        return true;
    }

    void skip_white_space() {
        do {
            while (p_ < end_ && is_white_space(*p_)) ++p_;
        } while (p_ == end_ && more());
    }

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

    bool handled(bool go_on) { return go_on || fail(JsonErrorKind::Stopped, "reading stopped"); }

    // The failures, out of the way of the reading itself.
    [[gnu::cold]] [[gnu::noinline]] bool syntax(const char* what) {
        return fail(JsonErrorKind::Syntax, what);
    }
    [[gnu::cold]] [[gnu::noinline]] bool too_many_values() {
        return fail(JsonErrorKind::TooManyValues,
                    "more than " + std::to_string(limits_.max_values) + " values");
    }
    [[gnu::cold]] [[gnu::noinline]] bool too_deep() {
        return fail(JsonErrorKind::TooDeep,
                    "nested deeper than " + std::to_string(limits_.max_depth) + " levels");
    }
    [[gnu::cold]] [[gnu::noinline]] bool too_many_members() {
        return fail(
            JsonErrorKind::TooManyMembers,
            "more than " + std::to_string(limits_.max_members) + " members in one object or array");
    }
    [[gnu::cold]] [[gnu::noinline]] bool string_too_long() {
        return fail(JsonErrorKind::StringTooLong,
                    "string longer than " + std::to_string(limits_.max_string_bytes) + " bytes");
    }

    [[gnu::cold]] [[gnu::noinline]] bool fail(JsonErrorKind kind, const std::string& what) {
        // Whatever went wrong after the text grew too long, that is the error.
        if (too_long_) return text_too_long();
        error_.kind = kind;
        error_.offset = offset();
        error_.text = what + " at byte " + std::to_string(error_.offset);
        return false;
    }

    [[gnu::cold]] [[gnu::noinline]] bool text_too_long() {
        error_.kind = JsonErrorKind::TextTooLong;
        error_.offset = 0;
        error_.text =
            "text longer than " + std::to_string(limits_.max_text_bytes) + " bytes at byte 0";
        return false;
    }

    const char* const begin_;
    const char* p_;
    const char* end_;  // of what has arrived
    ArrivingText* arriving_;
    bool too_long_ = false;
    const JsonRules& rules_;
    const JsonLimits& limits_;
    JsonHandler& handler_;
    JsonError& error_;
    std::vector<Container> containers_;
    // Per depth, the names of the object open there (under unique_names), reused by later
    // objects at that depth.
    std::vector<ObjectNames> names_;
    DecodedText scratch_;
    std::size_t values_ = 0;

    // Reading one range: where it ends and how many containers are open around it; else
    // nullptr and 0.
    const char* const range_end_ = nullptr;
    const std::size_t floor_ = 0;
    bool range_done_ = false;
    // The ranges of the array whose elements are read elsewhere, while it is open.
    std::unique_ptr<RangeReading> ranges_;
};

bool read_range(ElementRange& range, const JsonRules& rules) {
    return Reader(range, rules, *range.handler, range.error).read_range();
}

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
    return Reader(text, nullptr, rules, handler, error).read();
}

bool read_json(ArrivingText& text, const JsonRules& rules, JsonHandler& handler, JsonError& error) {
    const std::string_view first = text.wait_beyond(0);
    return Reader(first, first.empty() ? nullptr : &text, rules, handler, error).read();
}
