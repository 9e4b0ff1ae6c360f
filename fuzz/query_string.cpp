// Query strings as the server reads them. A value the program encodes (OrgClient::query_value)
// decodes to itself; what the decoder returns is UTF-8; and its UTF-8 check agrees with the
// JSON reader's on the same bytes.
#include "service/query_string.h"

#include <cstdint>
#include <string>

#include "common/json/json_document.h"
#include "core/org/org_client.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    const std::optional<std::string> value = query_parameter(text, "organization_id");
    FUZZ_CHECK(!value || valid_utf8(*value));
    (void)percent_decode(text);

    const bool utf8 = valid_utf8(text);
    const std::optional<std::string> sent =
        query_parameter("a=1&organization_id=" + OrgClient::query_value(text), "organization_id");
    FUZZ_CHECK(sent.has_value() == utf8);
    FUZZ_CHECK(!sent || *sent == text);
    FUZZ_CHECK(percent_decode(OrgClient::query_value(text)) == text);

    if (text.find_first_of("\"\\") == std::string::npos) {
        bool control = false;
        for (const char c : text) control = control || static_cast<unsigned char>(c) < 0x20;
        JsonError error;
        if (!control)
            FUZZ_CHECK(
                read_json_document("\"" + text + "\"", answer_json_rules(), error).has_value() ==
                utf8);
    }
    return 0;
}
