// The main of a fuzzing harness in the normal build: runs the harness once over every saved
// input, so a test run replays the corpus and every crash found so far. Each argument is a file
// or a directory whose files are all read (a missing directory holds none).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

std::string current_input;

void name_the_input() { std::fprintf(stderr, "while replaying %s\n", current_input.c_str()); }

std::vector<std::string> inputs_of(const std::vector<std::string>& arguments) {
    namespace fs = std::filesystem;
    std::vector<std::string> inputs;
    for (const std::string& argument : arguments) {
        std::error_code error;
        if (fs::is_regular_file(argument, error)) {
            inputs.push_back(argument);
            continue;
        }
        if (!fs::is_directory(argument, error)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(argument))
            if (entry.is_regular_file()) inputs.push_back(entry.path().string());
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(name_the_input);
    std::set_terminate([] {
        name_the_input();
        std::abort();
    });
    const std::vector<std::string> inputs = inputs_of({argv + 1, argv + argc});
    // A new harness has no saved inputs until make fuzz has run it.
    if (inputs.empty()) std::fprintf(stderr, "no saved inputs yet\n");
    for (const std::string& path : inputs) {
        current_input = path;
        std::ifstream file(path, std::ios::binary);
        // Exactly the file's bytes in a block of their own, so that reading past them is
        // caught.
        const std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
        auto* data = new std::uint8_t[bytes.size()];
        std::copy(bytes.begin(), bytes.end(), data);
        LLVMFuzzerTestOneInput(data, bytes.size());
        delete[] data;
    }
    std::fprintf(stderr, "replayed %zu inputs\n", inputs.size());
    return 0;
}
