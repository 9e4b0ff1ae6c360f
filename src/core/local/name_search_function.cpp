#include "core/local/name_search_function.h"

#include <new>
#include <string_view>

#include "core/items/name_search.h"

namespace {

std::string_view text_of(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text),
            static_cast<std::size_t>(sqlite3_value_bytes(value))};
}

// The keyword's search, made on the first row and kept by SQLite for the rest of the
// statement while the keyword stays the same bound value.
const NameSearch* keyword_search(sqlite3_context* context, sqlite3_value* keyword) {
    if (auto* kept = static_cast<const NameSearch*>(sqlite3_get_auxdata(context, 1))) return kept;
    NameSearch* made = nullptr;
    try {
        made = new NameSearch(text_of(keyword));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    sqlite3_set_auxdata(context, 1, made,
                        [](void* search) { delete static_cast<NameSearch*>(search); });
    // SQLite may have dropped it at once (out of memory); it then no longer exists.
    return static_cast<const NameSearch*>(sqlite3_get_auxdata(context, 1));
}

void name_matches(sqlite3_context* context, int, sqlite3_value** args) {
    const NameSearch* search = keyword_search(context, args[1]);
    if (!search) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (sqlite3_value_type(args[0]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    try {
        sqlite3_result_int(context, search->matches(text_of(args[0])) ? 1 : 0);
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

}  // namespace

bool register_name_search(sqlite3* conn) {
    return sqlite3_create_function_v2(
               conn, "name_matches", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
               nullptr, name_matches, nullptr, nullptr, nullptr) == SQLITE_OK;
}
