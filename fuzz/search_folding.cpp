// Search over names a peer or another program wrote: folding any bytes stays within the text's
// length, folds nothing twice and keeps well-formed UTF-8 well-formed, and a search gives what
// the folded forms say (its shortcut for ASCII keywords included). The first byte splits the
// input into keyword and name.
#include "core/text/search_folding.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "core/items/name_search.h"
#include "core/text/unicode_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view keyword = rest.substr(0, data[0] % (rest.size() + 1));
    const std::string_view name = rest.substr(keyword.size());

    for (const std::string_view text : {keyword, name}) {
        const std::string folded = search_folded(text);
        FUZZ_CHECK(folded.size() <= text.size());
        FUZZ_CHECK(search_folded(folded) == folded);
        FUZZ_CHECK(!decode_utf8(text) || decode_utf8(folded));
    }
    const bool expected = search_folded(name).find(search_folded(keyword)) != std::string::npos;
    FUZZ_CHECK(NameSearch(keyword).matches(name) == expected);
    FUZZ_CHECK(NameSearch(name).matches(name));
    return 0;
}
