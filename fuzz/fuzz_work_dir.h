#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A directory of the harness's own for the files the program reads and writes, removed at
// exit. In memory (/dev/shm) where there is one: the program syncs every file it replaces.
inline std::string fuzz_work_dir() {
    namespace fs = std::filesystem;
    std::string base = "/dev/shm";
    if (access(base.c_str(), W_OK) != 0) base = fs::temp_directory_path().string();
    std::string pattern = base + "/inventory-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::abort();
    }
    static std::string made;
    made = pattern;
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(made, ignored);
    });
    return made;
}

// The program's console lines would drown the fuzzer's own output (on standard error).
inline void fuzz_quiet_console() {
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
}
