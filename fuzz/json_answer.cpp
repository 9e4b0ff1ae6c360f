// Server answers and the local JSON files: the reader under the answer rules, the events it
// reports, the same text read while it arrives in pieces (their sizes taken from its bytes) and
// with array elements read in ranges on other threads, and the document written back in both
// layouts and read again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/json_document.h"
#include "core/org/server_answer.h"
#include "fuzz_check.h"
#include "json_events_check.h"
#include "support/core/arriving_in_pieces.h"
#include "support/core/ranged_event_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::optional<Json> answer = parse_answer(text, error);
    FUZZ_CHECK(answer || !error.empty());
    FUZZ_CHECK(parse_json(text) == answer);

    JsonEventCheck check(answer_json_rules().limits.max_depth);
    JsonError failure;
    const bool read = read_json(text, answer_json_rules(), check, failure);
    FUZZ_CHECK(read == answer.has_value());
    FUZZ_CHECK(!read || check.complete());
    FUZZ_CHECK(read || (failure.offset <= size && failure.kind != JsonErrorKind::Stopped));

    std::vector<std::size_t> pieces;
    for (std::size_t i = 0; i < size && i < 8; ++i) pieces.push_back(1 + data[i] % 17);
    ArrivingInPieces arriving(text, pieces);
    JsonDocumentBuilder builder(answer_json_rules().unique_names,
                                answer_json_rules().long_integers_as_written);
    JsonError arriving_failure;
    const bool read_arriving = read_json(arriving, answer_json_rules(), builder, arriving_failure);
    FUZZ_CHECK(read_arriving == read);
    if (read_arriving) FUZZ_CHECK(builder.take() == *answer);
    if (!read_arriving)
        FUZZ_CHECK(arriving_failure.kind == failure.kind &&
                   arriving_failure.offset == failure.offset &&
                   arriving_failure.text == failure.text);

    // The elements of every array read in ranges elsewhere (their size taken from the text's
    // bytes): the same events and the same error.
    RangedEventLog in_one;
    JsonError in_one_failure;
    const bool read_in_one = read_json(text, answer_json_rules(), in_one, in_one_failure);
    static const std::size_t range_sizes[] = {1, 5, 64, 200};
    RangedEventLog in_ranges(range_sizes[size > 0 ? data[size - 1] % 4 : 0]);
    JsonError ranges_failure;
    ArrivingInPieces ranged_arriving(text, pieces);
    const bool read_in_ranges =
        size % 2 == 0 ? read_json(text, answer_json_rules(), in_ranges, ranges_failure)
                      : read_json(ranged_arriving, answer_json_rules(), in_ranges, ranges_failure);
    FUZZ_CHECK(read_in_one == read && read_in_ranges == read);
    if (read) FUZZ_CHECK(in_ranges.lines == in_one.lines);
    if (!read)
        FUZZ_CHECK(ranges_failure.kind == failure.kind && ranges_failure.offset == failure.offset &&
                   ranges_failure.text == failure.text);

    if (answer && all_finite(*answer)) {
        for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
            const std::optional<Json> again = parse_json(json_text(*answer, layout));
            FUZZ_CHECK(again && *again == *answer);
        }
    }
    return 0;
}
