// The organisation server's answers as the program reads them: get_items (a search), sync_items
// (an addition) and the user document (login, registration), each through the real stores over
// HTTPS from a local server that answers every request with the input. A registration that
// posts must post the document it read plus the new record, readable as a request where the
// document was.
#include <cstdint>
#include <memory>
#include <string>

#include "common/json/json_document.h"
#include "core/accounts/user_manager.h"
#include "core/org/server_answer.h"
#include "core/store/database.h"
#include "fuzz_check.h"
#include "fuzz_work_dir.h"
#include "support/core/test_https_server.h"

namespace {

struct Peers {
    TestCertificates certificates;
    TestHttpsServer server;
    Database database;
    UserManager users;

    explicit Peers(const std::string& dir)
        : certificates(make_test_certificates(dir)),
          server(certificates),
          database(dir + "/inventory.db", server.url("/inventory/"),
                   OrgClient(certificates.ca_file)),
          users(server.url("/inventory/"), OrgClient(certificates.ca_file)) {}
};

Peers* peers;

void check_posted_document(const std::string& answer) {
    for (const TestHttpsServer::Request& request : peers->server.requests()) {
        if (request.method != "POST" || request.target != "/inventory/users.json") continue;
        std::string error;
        const std::optional<Json> read = parse_answer(answer, error);
        const std::optional<Json> posted = parse_answer(request.body, error);
        FUZZ_CHECK(read && read->is_object() && posted && posted->size() == read->size() + 1);
        Json expected = *read;
        expected["fuzz-new"] = (*posted)["fuzz-new"];
        FUZZ_CHECK(*posted == expected);
        // Readable as a request too, unless what was read holds what requests may not (lone
        // surrogates, deeper nesting); names given twice the post no longer has.
        JsonRules within_request = request_json_rules();
        within_request.unique_names = false;
        JsonError failure;
        if (read_json_document(answer, within_request, failure))
            FUZZ_CHECK(parse_request_json(request.body, failure));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_quiet_console();
    peers = new Peers(fuzz_work_dir());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string answer(reinterpret_cast<const char*>(data), size);
    for (const char* method : {"GET", "POST"}) {
        for (const char* path :
             {"/inventory/get_items", "/inventory/sync_items", "/inventory/users.json"})
            peers->server.answer(method, path, {200, answer, {}});
    }
    peers->database.search_items("", "org");
    peers->database.search_items("1", "org");
    peers->database.add_item("name", 1, 1.5, "org");
    peers->users.login_user("fuzz", "password", std::string("org"));
    peers->users.register_user("fuzz-new", "password", std::string("org"));
    check_posted_document(answer);
    peers->server.clear_requests();
    return 0;
}
