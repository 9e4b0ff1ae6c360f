// Request bodies as the server reads them: the reader under the request rules, which must
// accept nothing the answer rules read differently, then the sync request and user map readers.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json/json_document.h"
#include "fuzz_check.h"
#include "json_events_check.h"
#include "service/request_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    JsonError failure;
    const std::optional<Json> request = parse_request_json(text, failure);

    JsonEventCheck check(request_json_rules().limits.max_depth);
    JsonError again;
    const bool read = read_json(text, request_json_rules(), check, again);
    FUZZ_CHECK(read == request.has_value());
    FUZZ_CHECK(!read || check.complete());
    if (!request) {
        FUZZ_CHECK(failure.offset <= size && failure.kind != JsonErrorKind::Stopped);
        FUZZ_CHECK(again.kind == failure.kind && again.offset == failure.offset);
        return 0;
    }
    // The answer rules read the same document, but for integers beyond 64 bits, which they
    // keep as written.
    JsonRules as_answer = answer_json_rules();
    as_answer.long_integers_as_written = false;
    const std::optional<Json> answer = read_json_document(text, as_answer, again);
    FUZZ_CHECK(answer && *answer == *request);
    std::string error;

    const std::optional<SyncRequest> sync = read_sync_request(*request, error);
    if (sync) {
        FUZZ_CHECK(!sync->organization_id.empty());
        FUZZ_CHECK(sync->changes.size() == (*request)["items"].size());
    }
    const auto users = read_user_map(*request, error);
    if (users) FUZZ_CHECK(users->size() == request->size());
    return 0;
}
