// One search keystroke in organisation mode, as the window makes it: the store's search_items,
// which fetches the organisation's items from the server and filters them into the item list.
// Timed until the list is ready; median of the runs, after one run not counted (it resolves the
// server's address and warms both ends).
//
// Usage: bench_link SERVER_URL CA_FILE ORGANIZATION KEYWORD RUNS
//   prints "keystroke_ms MEDIAN hits COUNT"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/platform/freed_memory.h"
#include "core/store/database.h"

int main(int argc, char* argv[]) {
    keep_freed_memory_for_reuse();  // as the program's entry point does
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_link SERVER_URL CA_FILE ORGANIZATION KEYWORD RUNS\n");
        return 2;
    }
    const std::string organization = argv[3];
    const std::string keyword = argv[4];
    const int runs = std::atoi(argv[5]);
    Database store("inventory.db", argv[1], OrgClient(std::string(argv[2])));
    std::vector<double> times;
    std::size_t hits = 0;
    for (int i = 0; i <= runs; ++i) {
        const double start = now_ms();
        const ItemList items = store.search_items(keyword, organization);
        const double took = now_ms() - start;
        if (i > 0) times.push_back(took);
        hits = items.size();
    }
    if (hits == 0) {
        std::fprintf(stderr, "the keystroke found no items: %s\n", store.last_error().c_str());
        return 1;
    }
    std::printf("keystroke_ms %.3f hits %zu\n", median(times), hits);
    return 0;
}
