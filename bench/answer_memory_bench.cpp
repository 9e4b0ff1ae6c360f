// The program's memory for a get_items answer: the peak of the resident set while the store
// reads an answer of 10 MB or 100 MB into the item list (and holds the list), against the
// answer's size. Each size in a process of its own, after a first small request has loaded
// libcurl, with the peak mark reset just before the request.
//
// Usage: bench_answer_memory --answers DIR     writes DIR/mem-10MB/get_items, DIR/mem-100MB/...
//        bench_answer_memory BASE_URL CA_FILE   reads BASE_URL's get_items; prints
//                                               "answer_bytes N peak_growth_bytes M items K"
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json/json_text.h"
#include "common/json/json_value.h"
#include "core/platform/freed_memory.h"
#include "core/store/database.h"

namespace {

const char* const organization = "bench-org";

std::int64_t status_kib(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
    return 0;
}

// Answers in the server's layout, items as the table bench's, written item by item.
int write_answers(const std::string& dir) {
    static const char* const kinds[][2] = {
        {"ボルト", "BLT"},     {"ナット", "NUT"},     {"ワッシャー", "WSH"}, {"ねじ", "SCR"},
        {"スプリング", "SPR"}, {"ベアリング", "BRG"}, {"ギア", "GER"},       {"シャフト", "SFT"}};
    std::string escaped[8];
    for (int k = 0; k < 8; ++k) {
        const std::string kind_text =
            json_text(Json(std::string(kinds[k][0])), JsonLayout::Compact);
        escaped[k] = kind_text.substr(1, kind_text.size() - 2);
    }
    for (const int megabytes : {10, 100}) {
        const std::string folder = dir + "/mem-" + std::to_string(megabytes) + "MB";
        std::filesystem::create_directories(folder);
        std::ofstream out(folder + "/get_items", std::ios::binary);
        out << "{\"items\": [";
        const std::int64_t wanted = std::int64_t{megabytes} * 1000 * 1000;
        char item[256];
        std::int64_t written = 11;
        for (int i = 1; written < wanted; ++i) {
            const int k = i % 8;
            const int length = std::snprintf(
                item, sizeof item,
                "%s{\"id\": %d, \"name\": \"%s %s-%06d\", \"quantity\": %d, \"price\": %.2f, "
                "\"organization_id\": \"%s\"}",
                i > 1 ? ", " : "", i, escaped[k].c_str(), kinds[k][1], i, (i * 7) % 1000,
                1 + (i % 10000) / 100.0, organization);
            out.write(item, length);
            written += length;
        }
        out << "]}";
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    keep_freed_memory_for_reuse();  // as the program's entry point does
    if (argc == 3 && std::strcmp(argv[1], "--answers") == 0) return write_answers(argv[2]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_answer_memory BASE_URL CA_FILE\n");
        return 2;
    }
    const std::string base_url = argv[1];
    const OrgClient client{std::string(argv[2])};
    // libcurl and the TLS library loaded and set up, as after the login.
    const HttpResult first = client.get(base_url + "users.json");
    Database store(":memory:", base_url, client);
    malloc_trim(0);
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";  // the peak mark back to the present resident set
    }
    const std::int64_t before = status_kib("VmRSS:") * 1024;
    const ItemList items = store.get_items(std::string(organization));
    const std::int64_t peak = status_kib("VmHWM:") * 1024;
    const HttpResult answer = client.get(base_url + "get_items?organization_id=" + organization);
    if (items.empty() || !answer.answer) {
        std::fprintf(stderr, "get_items failed: %s\n", store.last_error().c_str());
        return 1;
    }
    std::printf("answer_bytes %zu peak_growth_bytes %lld items %zu\n", answer.answer->body.size(),
                static_cast<long long>(peak - before), items.size());
    return first.answer ? 0 : 1;
}
