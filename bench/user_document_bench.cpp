// The memory a login and a registration in organisation mode take for the user document, at
// 10 MB and 100 MB of accounts: the peak of the resident set while the operation runs, above what
// the process held before it, against the answer's size.
//
// Usage: bench_user_document --documents DIR          writes DIR/users-10/users.json, ...
//        bench_user_document URL CA_FILE login|register SIZE
//            one operation against URL/users-SIZE/users.json (a server that also answers its
//            post), in this process, which then prints its figure
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench_support.h"
#include "core/accounts/user_manager.h"
#include "core/org/org_client.h"
#include "core/platform/freed_memory.h"

namespace {

const char* const organization = "bench-org";
const char* const username = "bench";
const char* const password = "bench-password";
const struct {
    const char* label;
    std::size_t bytes;
} sizes[] = {{"10", 10'000'000}, {"100", 100'000'000}};

// A user map of about `bytes`: accounts of 500 organisations in the server's layout, the one the
// login looks for last.
std::string user_document(std::size_t bytes) {
    std::string text = "{";
    char record[256];
    const std::string hash = UserManager::hash_password(password);
    for (long i = 0; text.size() + 300 < bytes; ++i) {
        std::snprintf(record, sizeof record,
                      "\"user%07ld\": {\"username\": \"user%07ld\", \"password\": \"%064lx\", "
                      "\"organization_id\": \"org-%03ld\"}, ",
                      i, i, i * 2654435761L, i % 500);
        text += record;
    }
    text += std::string("\"") + username + "\": {\"username\": \"" + username +
            "\", \"password\": \"" + hash + "\", \"organization_id\": \"" + organization + "\"}}";
    return text;
}

int write_documents(const std::string& dir) {
    for (const auto& size : sizes) {
        const std::string folder = dir + "/users-" + size.label;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/users.json", std::ios::binary) << user_document(size.bytes);
    }
    return 0;
}

std::int64_t status_bytes(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::size_t length = std::strlen(field);
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, length, field) == 0) return std::stoll(line.substr(length)) * 1024;
    return 0;
}

// Starts a new peak at the resident set of now (Linux: "5" resets VmHWM).
bool reset_peak() { return static_cast<bool>(std::ofstream("/proc/self/clear_refs") << "5"); }

int run(const std::string& url, const std::string& ca_file, const std::string& operation,
        const std::string& label) {
    const std::string base = url + "users-" + label;
    const OrgClient client(ca_file);
    UserManager users(base, client);
    // libcurl and the TLS library loaded and their first allocations made before the figure.
    const HttpResult warm = client.get(base + "/missing");
    if (!warm.answer) {
        std::fprintf(stderr, "user document: %s\n", warm.error.c_str());
        return 1;
    }
    // The operation's console line goes nowhere, the figure to the output.
    std::ostringstream console;
    std::streambuf* output = std::cout.rdbuf(console.rdbuf());
    malloc_trim(0);
    const std::int64_t before = status_bytes("VmRSS:");
    const bool peak_reset = reset_peak();
    const bool done = operation == "login"
                          ? users.login_user(username, password, std::string(organization))
                          : users.register_user("bench-new", password, std::string(organization));
    const std::int64_t peak = status_bytes("VmHWM:");
    std::cout.rdbuf(output);
    if (!peak_reset || !done) {
        std::fprintf(stderr, "user document: %s\n",
                     !peak_reset ? "the peak cannot be reset" : console.str().c_str());
        return 1;
    }
    const HttpResult answer = client.get(base + "/users.json");
    if (!answer.answer) return 1;
    constexpr double mib = 1024.0 * 1024.0;
    print_figure("user document " + label + " MB, " + operation + " (peak RSS growth/answer)",
                 static_cast<double>(peak - before) / mib,
                 static_cast<double>(answer.answer->body.size()) / mib, "MiB", "<= 3.0");
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    keep_freed_memory_for_reuse();  // as the program's entry point does
    if (argc == 3 && std::strcmp(argv[1], "--documents") == 0) return write_documents(argv[2]);
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: bench_user_document --documents DIR | URL CA_FILE login|register "
                     "SIZE\n");
        return 2;
    }
    return run(argv[1], argv[2], argv[3], argv[4]);
}
