// users.json and user_logs.json as the program reads them: login, registration, the action log
// and its reading, each through UserManager over a file holding the input. A change either
// leaves the file's bytes as they were or writes the document read plus exactly what was added.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/json/json_document.h"
#include "core/accounts/user_manager.h"
#include "core/platform/files.h"
#include "fuzz_check.h"
#include "fuzz_work_dir.h"
#include "json_events_check.h"

namespace {

UserManager* users;

// The input, read as the program reads its files, must keep every member and gain the one.
void check_registration(const std::string& input) {
    FUZZ_CHECK(replace_file_atomically("users.json", input).ok());
    const std::optional<Json> before = parse_json(input);
    users->login_user("fuzz", "password");
    const bool registered = users->register_user("fuzz-new", "password");
    const std::string after = read_file("users.json")->value_or("(missing)");
    const bool may_register =
        before && before->is_object() && !before->contains("fuzz-new") && all_finite(*before);
    FUZZ_CHECK(registered == may_register);
    if (!registered) {
        FUZZ_CHECK(after == input);
        return;
    }
    const std::optional<Json> written = parse_json(after);
    FUZZ_CHECK(written && written->size() == before->size() + 1);
    auto kept = before->items().begin();
    for (const auto& member : written->items()) {
        if (kept == before->items().end()) {
            FUZZ_CHECK(member.key() == "fuzz-new");
            break;
        }
        FUZZ_CHECK(member.key() == kept.key() && member.value() == kept.value());
        ++kept;
    }
}

void check_log(const std::string& input) {
    FUZZ_CHECK(replace_file_atomically("user_logs.json", input).ok());
    const std::optional<Json> before = parse_json(input);
    bool logged = true;
    try {
        users->log_action("fuzz", "action", "details");
    } catch (const std::exception&) {
        logged = false;
    }
    const std::string after = read_file("user_logs.json")->value_or("(missing)");
    const Json* entries = nullptr;
    if (before && before->is_object() && before->contains("fuzz")) entries = &(*before)["fuzz"];
    const bool may_log = before && before->is_object() && all_finite(*before) &&
                         (!entries || entries->is_null() || entries->is_array());
    FUZZ_CHECK(logged == may_log);
    if (!logged) {
        FUZZ_CHECK(after == input);
        return;
    }
    const std::optional<Json> written = parse_json(after);
    const std::size_t earlier = entries && entries->is_array() ? entries->size() : 0;
    FUZZ_CHECK(written && (*written)["fuzz"].is_array() &&
               (*written)["fuzz"].size() == earlier + 1);
    FUZZ_CHECK(users->get_logs("fuzz") == (*written)["fuzz"]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_console();
    if (chdir(fuzz_work_dir().c_str()) != 0) std::abort();
    users = new UserManager();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_registration(input);
    check_log(input);
    return 0;
}
