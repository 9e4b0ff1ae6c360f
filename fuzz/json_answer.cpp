// Server answers and the local JSON files: the reader under the answer rules, the events it
// reports, and the document written back in both layouts and read again.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/json_document.h"
#include "core/org/server_answer.h"
#include "fuzz_check.h"
#include "json_events_check.h"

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

    if (answer && all_finite(*answer)) {
        for (const JsonLayout layout : {JsonLayout::Compact, JsonLayout::Indented}) {
            const std::optional<Json> again = parse_json(json_text(*answer, layout));
            FUZZ_CHECK(again && *again == *answer);
        }
    }
    return 0;
}
