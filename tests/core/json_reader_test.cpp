#include "common/json/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "common/json/json_document.h"
#include "core/org/server_answer.h"
#include "support/core/arriving_in_pieces.h"
#include "support/core/ranged_event_log.h"

namespace {

using namespace std::string_literals;

// What answers and local files are read as: the compact text of the document, or "refused".
// What a double or a UTF-8 string cannot hold (long integers, lone surrogates) is written back
// as it was.
TEST(JsonReader, AnswersAndLocalFilesKeepTheirRules) {
    const struct {
        std::string text;
        std::string read;
    } cases[] = {
        // The last of a name given twice wins, in the place of the first.
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a": 3, "b": 2})"},
        {R"({"a": {"x": 1}, "a": [2]})", R"({"a": [2]})"},
        {" \t\n\r{}\r\n ", "{}"},
        {"\xEF\xBB\xBF[1]", "[1]"},
        {"\xEF\xBB\xBF 1", "1"},
        {R"("a")", R"("a")"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        {"[1E2, 1.0e+2, 0E0, -0e-0, 1e-400]", "[100.0, 100.0, 0.0, -0.0, 0.0]"},
        {"18446744073709551615", "18446744073709551615"},
        {"18446744073709551616", "18446744073709551616"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775809"},
        {R"({"since": 100000000000000000000, "n": [-100000000000000000000]})",
         R"({"since": 100000000000000000000, "n": [-100000000000000000000]})"},
        {std::string(400, '9'), std::string(400, '9')},
        {"1.7976931348623157e308", "1.7976931348623157e+308"},
        {"100000000000000000000.0", "1e+20"},
        {R"(["\u0000", "\/", "\uD83D\uDE00", "\u00e9"])",
         R"(["\u0000", "/", "\ud83d\ude00", "\u00e9"])"},
        {"\"\x7f\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", R"("\u007f\uffff\udbff\udfff")"},
        {R"({"": 1})", R"({"": 1})"},
        {R"(["\udc00", "a\uD800b", "\ud800\u0041", "\udc00\ud800", "\ud800\ud800\udc00"])",
         R"(["\udc00", "a\ud800b", "\ud800A", "\udc00\ud800", "\ud800\ud800\udc00"])"},
        {R"({"\udfff": "\ud83d"})", R"({"\udfff": "\ud83d"})"},
        // Refused.
        {"", "refused"},
        {" ", "refused"},
        {"\0"s, "refused"},
        {"\0{}"s, "refused"},
        {"[1\0]"s, "refused"},
        {"{}\0junk"s, "refused"},
        {"[1] \0"s, "refused"},
        {"{\"a\": 1}\0{\"b\": 2}"s, "refused"},
        {"\xEF\xBB\xBF", "refused"},
        {"\xEF\xBB{}", "refused"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{}", "refused"},
        {"{} x", "refused"},
        {"1 2", "refused"},
        {"[] ]", "refused"},
        {"[1,]", "refused"},
        {"{,}", "refused"},
        {R"({"a": 1,})", "refused"},
        {R"({"a" 1})", "refused"},
        {"{1: 2}", "refused"},
        {"[1 2]", "refused"},
        {"[01]", "refused"},
        {"-", "refused"},
        {"1.", "refused"},
        {".5", "refused"},
        {"+1", "refused"},
        {"1e", "refused"},
        {"1e+", "refused"},
        {"0x1", "refused"},
        {"nul", "refused"},
        {"tru", "refused"},
        {"True", "refused"},
        {"NaN", "refused"},
        {"Infinity", "refused"},
        {"'a'", "refused"},
        {"/* */ {}", "refused"},
        {"\v{}", "refused"},
        {"{}\f", "refused"},
        {"\xc2\xa0{}", "refused"},
        {"\"\t\"", "refused"},
        {R"("\x")", "refused"},
        {R"("\u12")", "refused"},
        {R"("\ud800\u12")", "refused"},
        {"\"\xff\"", "refused"},
        {"\"\xc3\"", "refused"},
        {"\"\xc0\xaf\"", "refused"},
        {"\"\xe0\x9f\xbf\"", "refused"},
        {"\"\xed\xa0\x80\"", "refused"},
        {"\"\xf0\x8f\xbf\xbf\"", "refused"},
        {"\"\xf4\x90\x80\x80\"", "refused"},
        {"[\"abc", "refused"},
    };
    for (const auto& c : cases) {
        const std::optional<Json> read = parse_json(c.text);
        EXPECT_EQ(read ? json_text(*read, JsonLayout::Compact) : "refused", c.read) << c.text;
        std::string error;
        EXPECT_EQ(parse_answer(c.text, error).has_value(), read.has_value()) << c.text;
    }
}

TEST(JsonReader, IntegerTypesFollowTheSign) {
    const std::optional<Json> read = parse_json("[0, 7, -7, 9223372036854775808, 1.0]");
    ASSERT_TRUE(read);
    EXPECT_TRUE((*read)[0].is_number_unsigned());
    EXPECT_TRUE((*read)[1].is_number_unsigned());
    EXPECT_TRUE((*read)[2].is_number_integer() && !(*read)[2].is_number_unsigned());
    EXPECT_EQ((*read)[3].get<std::uint64_t>(), 9223372036854775808u);
    EXPECT_TRUE((*read)[4].is_number_float());
}

TEST(JsonReader, NumbersBeyondTheDoubleRangeAreInfinite) {
    JsonError error;
    for (const JsonRules& rules : {answer_json_rules(), request_json_rules()}) {
        const std::optional<Json> read = read_json_document(
            R"({"price": 1e400, "low": -1.5e99999999999999999999, "tiny": -1e-400})", rules, error);
        ASSERT_TRUE(read) << error.text;
        EXPECT_EQ((*read)["price"].get<double>(), HUGE_VAL);
        EXPECT_EQ((*read)["low"].get<double>(), -HUGE_VAL);
        EXPECT_EQ((*read)["tiny"].get<double>(), 0.0);
        EXPECT_TRUE(std::signbit((*read)["tiny"].get<double>()));
    }
}

TEST(JsonReader, NestingDeeperThan512LevelsIsRefused) {
    const std::string deepest = std::string(512, '[') + std::string(512, ']');
    const std::optional<Json> read = parse_json(deepest);
    ASSERT_TRUE(read);
    EXPECT_EQ(json_text(*read, JsonLayout::Compact), deepest);

    std::string error;
    EXPECT_FALSE(parse_answer(std::string(513, '[') + std::string(513, ']'), error));
    EXPECT_EQ(error, "nested deeper than 512 levels at byte 512");
    EXPECT_FALSE(parse_answer(std::string(100000, '{'), error));
    EXPECT_FALSE(parse_answer(std::string(1000000, '['), error));
    EXPECT_EQ(error, "nested deeper than 512 levels at byte 512");
    // Brackets inside strings are text, not nesting.
    EXPECT_TRUE(parse_json("[\"" + std::string(5000, '[') + "\\\"{\"]"));
}

// Every event as one line of text.
class Recorder : public JsonHandler {
  public:
    std::vector<std::string> events;
    std::size_t stop_after = SIZE_MAX;

    bool start_object() override { return add("{"); }
    bool member_name(std::string_view name) override { return add("name " + std::string(name)); }
    bool end_object() override { return add("}"); }
    bool start_array() override { return add("["); }
    bool end_array() override { return add("]"); }
    bool string_value(std::string_view text) override { return add("string " + std::string(text)); }
    bool integer(std::int64_t value) override { return add("integer " + std::to_string(value)); }
    bool unsigned_integer(std::uint64_t value) override {
        return add("unsigned " + std::to_string(value));
    }
    bool number(double value, std::string_view raw) override {
        return add(
            "number " +
            json_text(std::isfinite(value) ? Json(value) : Json("inf"), JsonLayout::Compact) + " " +
            std::string(raw));
    }
    bool boolean(bool value) override { return add(value ? "true" : "false"); }
    bool null() override { return add("null"); }

  private:
    bool add(std::string event) {
        events.push_back(std::move(event));
        return events.size() < stop_after;
    }
};

TEST(JsonReader, ReportsEveryValueAsAnEvent) {
    Recorder recorder;
    JsonError error;
    ASSERT_TRUE(read_json(
        R"({"a\u00e9": [1, -9223372036854775808, 18446744073709551615, 100000000000000000000,)"
        R"( -2.50e1, 1e400], "s": "x\"\\\/\b\f\n\r\t\ud842\udfb7y", "": {}, "t": true,)"
        R"( "f": false, "n": null, "e": []})",
        answer_json_rules(), recorder, error))
        << error.text;
    const std::vector<std::string> expected = {
        "{",
        "name a\xc3\xa9",
        "[",
        "integer 1",
        "integer -9223372036854775808",
        "unsigned 18446744073709551615",
        "number 1e+20 100000000000000000000",
        "number -25.0 -2.50e1",
        "number \"inf\" 1e400",
        "]",
        "name s",
        "string x\"\\/\b\f\n\r\t\xf0\xa0\xae\xb7y",
        "name ",
        "{",
        "}",
        "name t",
        "true",
        "name f",
        "false",
        "name n",
        "null",
        "name e",
        "[",
        "]",
        "}",
    };
    EXPECT_EQ(recorder.events, expected);

    Recorder stopping;
    stopping.stop_after = 3;
    EXPECT_FALSE(read_json("[1, 2, 3]", answer_json_rules(), stopping, error));
    EXPECT_EQ(error.kind, JsonErrorKind::Stopped);
    EXPECT_EQ(stopping.events, (std::vector<std::string>{"[", "integer 1", "integer 2"}));
}

// The reader sees the given bytes and nothing after them: each text sits at the very end of its
// own heap block, so a read past it is a fault the address sanitizer reports.
TEST(JsonReader, ReadsOnlyTheGivenBytes) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"12", true},          {"-", false},    {"1.", false},     {"1e5", true},
        {"tru", false},        {"\"ab", false}, {"\"a\\", false},  {"\"\\u12", false},
        {"\"\xe3\x81", false}, {"[1", false},   {"{\"a\"", false}, {"\"\\ud800\\", false},
        {"\xEF\xBB", false},
    };
    for (const auto& c : cases) {
        const std::vector<char> block(c.text.begin(), c.text.end());
        JsonError error;
        EXPECT_EQ(read_json_document(std::string_view(block.data(), block.size()),
                                     answer_json_rules(), error)
                      .has_value(),
                  c.valid)
            << c.text;
    }
    // A view into a longer text ends where the view ends.
    const std::string longer = "[123]456";
    JsonError error;
    const std::optional<Json> read =
        read_json_document(std::string_view(longer).substr(1, 3), answer_json_rules(), error);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, Json(123));
}

TEST(JsonReader, RequestsRefuseRepeatedNamesTrailingBytesAndWhatPassesTheLimits) {
    std::string many_members = "{";
    for (int i = 0; i < 40; ++i) many_members += "\"m" + std::to_string(i) + "\": 0, ";
    const struct {
        std::string text;
        JsonErrorKind kind;
        std::string error;
    } cases[] = {
        {R"({"organization_id": "B", "organization_id": "A"})", JsonErrorKind::DuplicateName,
         "a member name given twice in one object at byte 25"},
        {R"({"a": 1, "\u0061": 2})", JsonErrorKind::DuplicateName,
         "a member name given twice in one object at byte 9"},
        {R"({"items": [{"id": 1}, {"id": 2, "x": {}, "id": 3}]})", JsonErrorKind::DuplicateName,
         "a member name given twice in one object at byte 41"},
        {many_members + "\"m17\": 1}", JsonErrorKind::DuplicateName,
         "a member name given twice in one object at byte 391"},
        {"{}\0"s, JsonErrorKind::TrailingBytes, "bytes after the JSON value at byte 2"},
        {"{} \0{\"a\": 1}"s, JsonErrorKind::TrailingBytes, "bytes after the JSON value at byte 3"},
        {"{} x", JsonErrorKind::TrailingBytes, "bytes after the JSON value at byte 3"},
        {"{}{}", JsonErrorKind::TrailingBytes, "bytes after the JSON value at byte 2"},
        {std::string(33, '[') + std::string(33, ']'), JsonErrorKind::TooDeep,
         "nested deeper than 32 levels at byte 32"},
        {R"({"a": "\udc00"})", JsonErrorKind::Syntax,
         "low surrogate without a high one before it at byte 13"},
        {R"({"a": "\ud800\u0041"})", JsonErrorKind::Syntax,
         "high surrogate without a low one after it at byte 19"},
        {"{\"a\": 1", JsonErrorKind::Syntax, "expected ',' or '}', the text ends at byte 7"},
    };
    for (const auto& c : cases) {
        JsonError error;
        EXPECT_FALSE(parse_request_json(c.text, error)) << c.text;
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(error.text, c.error) << c.text;
    }
    // Names in different objects may repeat; white space may follow.
    JsonError error;
    const std::optional<Json> read =
        parse_request_json(R"({"a": {"a": 1}, "b": [{"a": 2}, {"a": 3}]} )"
                           "\r\n\t",
                           error);
    ASSERT_TRUE(read) << error.text;
    EXPECT_EQ(json_text(*read, JsonLayout::Compact),
              R"({"a": {"a": 1}, "b": [{"a": 2}, {"a": 3}]})");
    EXPECT_TRUE(parse_request_json(many_members + "\"m40\": 1}", error)) << error.text;
}

TEST(JsonReader, LimitsAreCheckedAsTheTextIsRead) {
    JsonRules rules = answer_json_rules();
    rules.limits.max_members = 2;
    rules.limits.max_values = 7;
    rules.limits.max_string_bytes = 3;
    rules.limits.max_text_bytes = 40;
    const struct {
        std::string text;
        JsonErrorKind kind;
        std::string error;
    } cases[] = {
        {"[1, 2, 3]", JsonErrorKind::TooManyMembers,
         "more than 2 members in one object or array at byte 7"},
        {R"({"a": 1, "b": 2, "c": 3})", JsonErrorKind::TooManyMembers,
         "more than 2 members in one object or array at byte 17"},
        {"[[1, 2], [3, 4], 5]", JsonErrorKind::TooManyMembers,
         "more than 2 members in one object or array at byte 17"},
        {"[[1, 2], [[3, 4]]]", JsonErrorKind::TooManyValues, "more than 7 values at byte 14"},
        {R"(["abcd"])", JsonErrorKind::StringTooLong, "string longer than 3 bytes at byte 6"},
        {R"({"\u00e9\u00e9": 1})", JsonErrorKind::StringTooLong,
         "string longer than 3 bytes at byte 14"},
        {std::string(41, ' ') + "1", JsonErrorKind::TextTooLong,
         "text longer than 40 bytes at byte 0"},
    };
    for (const auto& c : cases) {
        Recorder recorder;
        JsonError error;
        EXPECT_FALSE(read_json(c.text, rules, recorder, error)) << c.text;
        EXPECT_EQ(error.kind, c.kind) << c.text;
        EXPECT_EQ(error.text, c.error) << c.text;
    }
    JsonError error;
    EXPECT_TRUE(read_json_document(R"([[1, "abc"], {"é": 2}])", rules, error)) << error.text;
}

// Past the handful of names searched one by one, a repeated name is found through the index.
TEST(JsonReader, RepeatedNamesInLargeObjectsKeepTheirPlace) {
    std::string text = "{";
    std::string expected = "{";
    for (int i = 0; i < 100; ++i) {
        text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
        expected += std::string(i ? ", " : "") + "\"k" + std::to_string(i) +
                    "\": " + (i == 5 || i == 70 ? "\"again\"" : std::to_string(i));
    }
    text += R"("k70": "again", "k5": "again"})";
    expected += "}";
    const std::optional<Json> read = parse_json(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(json_text(*read, JsonLayout::Compact), expected);
}

}  // namespace

namespace {

struct Outcome {
    std::optional<Json> document;
    JsonErrorKind kind = JsonErrorKind::Syntax;
    std::size_t offset = 0;
    std::string error;
};

Outcome read_whole(std::string_view text, const JsonRules& rules) {
    JsonDocumentBuilder builder(rules.unique_names, rules.long_integers_as_written);
    JsonError error;
    Outcome outcome;
    if (read_json(text, rules, builder, error))
        outcome.document = builder.take();
    else
        outcome = {std::nullopt, error.kind, error.offset, error.text};
    return outcome;
}

Outcome read_arriving(std::string_view text, const JsonRules& rules,
                      std::vector<std::size_t> pieces) {
    ArrivingInPieces arriving(text, std::move(pieces));
    JsonDocumentBuilder builder(rules.unique_names, rules.long_integers_as_written);
    JsonError error;
    Outcome outcome;
    if (read_json(arriving, rules, builder, error))
        outcome.document = builder.take();
    else
        outcome = {std::nullopt, error.kind, error.offset, error.text};
    return outcome;
}

// However a text is cut up as it arrives (inside a string, an escape, a surrogate pair, a UTF-8
// sequence, a number, a literal, a byte-order mark), it reads as the whole text does, to the
// error and the byte it names.
TEST(JsonReader, ATextArrivingInPiecesReadsAsTheWholeText) {
    JsonRules small = answer_json_rules();
    small.limits.max_text_bytes = 20;
    small.limits.max_depth = 3;
    const struct {
        std::string text;
        JsonRules rules;
    } cases[] = {
        {R"({"a\u00e9": [1, -25, 18446744073709551615, 100000000000000000000, -2.50e1, 1e400],)"
         R"( "s": "x\"\\\/\b\f\n\r\t\ud842\udfb7y\u7bb1", "t": true, "f": false, "n": null})",
         answer_json_rules()},
        {"\xEF\xBB\xBF [\"\xe7\xae\xb1\xf0\x9f\x98\x80\", 0.5, 12345678901234567890123.5e-3]",
         answer_json_rules()},
        {"{}\0junk"s, answer_json_rules()},
        {"[1, 2] x", answer_json_rules()},
        {"[\"abc", answer_json_rules()},
        {"[\"\\ud800\\u0041\"]", answer_json_rules()},
        {"[\"\\u12", answer_json_rules()},
        {"[\"\xe3\x81\"]", answer_json_rules()},
        {"[1.", answer_json_rules()},
        {"[1e+", answer_json_rules()},
        {"[tru", answer_json_rules()},
        {"\xEF\xBB", answer_json_rules()},
        {"{\"a\": 1, \"b\": 2, \"a\": 3}", request_json_rules()},
        {"{\"a\": 1, \"b\": 2, \"a\": 3}", answer_json_rules()},
        {"[[[[1]]]]", small},
        {"[1, 2, 3, 4, 5, 6, 7, 8, 9]", small},
        {"   [1, 2, 3, 4]   ", small},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Outcome whole = read_whole(c.text, c.rules);
        for (const std::vector<std::size_t>& pieces :
             {std::vector<std::size_t>{1}, {3}, {2, 7, 1}, {1000}}) {
            const Outcome arriving = read_arriving(c.text, c.rules, pieces);
            EXPECT_EQ(arriving.document, whole.document);
            EXPECT_EQ(arriving.error, whole.error);
            EXPECT_EQ(arriving.kind, whole.kind);
            EXPECT_EQ(arriving.offset, whole.offset);
        }
    }
}

// The log and the outcome of one reading, with the elements of the arrays the log is offered
// read in ranges of range_bytes (0: none), over the whole text or as it arrives in pieces.
struct LoggedReading {
    bool read = false;
    JsonError error;
    std::vector<std::string> lines;
    std::size_t ranges = 0;
};

LoggedReading read_logged(std::string_view text, const JsonRules& rules, std::size_t range_bytes,
                          const std::vector<std::size_t>& pieces) {
    RangedEventLog log(range_bytes);
    LoggedReading reading;
    if (pieces.empty()) {
        reading.read = read_json(text, rules, log, reading.error);
    } else {
        ArrivingInPieces arriving(text, pieces);
        reading.read = read_json(arriving, rules, log, reading.error);
    }
    reading.lines = std::move(log.lines);
    reading.ranges = log.ranges_read;
    return reading;
}

// Elements of the shape a long answer has, with what a scan by strings and brackets alone could
// be misled by: brackets, commas and escaped quotes in strings, runs of backslashes, nesting,
// multi-byte text, and elements of every length, so that each falls on another place of a block.
std::string long_array(int count, const std::string& spacing = " ") {
    std::string text = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += "," + spacing;
        text += "{\"id\": " + std::to_string(i) + ", \"name\": \"ボルト \\\"[{,}]\\\" " +
                std::string(static_cast<std::size_t>(i % 70), 'x') + std::string(i % 5, '\\') +
                std::string(i % 5, '\\') + "\\u30ca\", \"tags\": [" + std::to_string(i) +
                ", [2, {\"a\": \"]\", \"b\": []}]], \"price\": 1.5e" + std::to_string(i % 9) +
                ", \"ok\": " + (i % 2 ? "true" : "null") + "}";
    }
    return text + "]";
}

// Strings as the elements themselves, where a quote taken for escaped or not would put a comma
// between elements inside a string: escaped quotes before commas and brackets, and backslash
// runs of every length before closing quotes.
std::string string_array(int count) {
    std::string text = "[";
    for (int i = 1; i <= count; ++i) {
        if (i > 1) text += ", ";
        text += "\"" + std::string(static_cast<std::size_t>(i % 67), 'y') + "\\\", \\\"]" +
                std::string(static_cast<std::size_t>(2 * (i % 4)), '\\') + "\"";
    }
    return text + "]";
}

// However the elements of an array are cut into ranges read elsewhere, and wherever the text
// goes wrong, the events and the error are those of reading it in one; rules that count what a
// range cannot see read it here.
TEST(JsonReader, ElementsReadInRangesElsewhereReadAsInOne) {
    const std::string items = long_array(300);
    const std::string broken = [&] {
        std::string text = items;
        text.insert(text.find("\"id\": 150,"), "\"oops\" ");
        return text;
    }();
    const std::string cases[] = {
        items,
        string_array(400),
        "{\"first\": [1, 2], \"items\": " + items + ", \"last\": " + long_array(40, "\n\t ") + "}",
        "[" + items + ", " + items + "]",
        broken,
        items.substr(0, items.size() / 2),
        items.substr(0, items.find("\"id\": 200,")),
        items.substr(0, items.size() - 1) + ", ]",
        items.substr(0, items.size() - 1) + ", 1 2]",
        [&] {
            std::string text = items;
            text.replace(text.find("ボルト", 20000), 3, "\xe3\x81");
            return text;
        }(),
        [&] {
            std::string text = items;
            text.replace(text.find("\\u30ca", 10000), 2, "\\q");
            return text;
        }(),
        "[]",
        "[1]",
        "[1,",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80) + " (" + std::to_string(text.size()) + " bytes)");
        const LoggedReading one = read_logged(text, answer_json_rules(), 0, {});
        for (const std::size_t range_bytes : {1, 9, 64, 150, 1000, 5000}) {
            for (const std::vector<std::size_t>& pieces :
                 {std::vector<std::size_t>{}, {1}, {7, 100}, {4096}}) {
                SCOPED_TRACE("ranges of " + std::to_string(range_bytes) + ", pieces of " +
                             (pieces.empty() ? "all" : std::to_string(pieces[0])));
                const LoggedReading ranged =
                    read_logged(text, answer_json_rules(), range_bytes, pieces);
                ASSERT_EQ(ranged.read, one.read) << ranged.error.text;
                if (one.read) {
                    EXPECT_EQ(ranged.lines, one.lines);
                } else {
                    EXPECT_EQ(ranged.error.kind, one.error.kind);
                    EXPECT_EQ(ranged.error.offset, one.error.offset);
                    EXPECT_EQ(ranged.error.text, one.error.text);
                }
            }
        }
    }
    // The long arrays were read in ranges indeed; under counting rules they are not.
    EXPECT_GT(read_logged(items, answer_json_rules(), 1000, {}).ranges, 10u);
    EXPECT_GT(read_logged(string_array(400), answer_json_rules(), 1000, {}).ranges, 10u);
    const LoggedReading counted = read_logged(items, request_json_rules(), 1000, {});
    EXPECT_TRUE(counted.read);
    EXPECT_EQ(counted.ranges, 0u);
    EXPECT_EQ(counted.lines, read_logged(items, answer_json_rules(), 0, {}).lines);
}

}  // namespace
