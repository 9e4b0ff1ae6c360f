#include "core/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "support/core/work_dir.h"

namespace {

mode_t mode_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path);
    return info.st_mode & 07777;
}

std::size_t entries_in(const std::string& dir) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++count;
    return count;
}

// The failure's text of a Status or Result, or "no failure".
template <typename Outcome>
std::string failure_text(const Outcome& outcome) {
    return outcome ? "no failure" : outcome.error();
}

// A file that is there holds its bytes; one that is not is nullopt.
std::optional<std::string> bytes_of(const std::string& path) { return *read_file(path); }

}  // namespace

TEST(Files, ReadFileGivesBytesOrNothing) {
    WorkDir dir;
    write_bytes("data.bin", std::string("a\0\xff\r\n", 5));
    EXPECT_EQ(bytes_of("data.bin"), std::string("a\0\xff\r\n", 5));
    EXPECT_EQ(bytes_of("missing.json"), std::nullopt);
    std::filesystem::create_directory("folder");
    EXPECT_EQ(failure_text(read_file("folder")), "folder: Is a directory");
}

TEST(Files, ReplaceCreatesWithUmaskModeAndKeepsAnExistingMode) {
    WorkDir dir;
    const mode_t previous = ::umask(027);
    ASSERT_TRUE(replace_file_atomically("new.json", "{}"));
    ::umask(previous);
    EXPECT_EQ(read_bytes("new.json"), "{}");
    EXPECT_EQ(mode_of("new.json"), 0640u);

    write_bytes("users.json", "old");
    ::chmod("users.json", 0600);
    ASSERT_TRUE(replace_file_atomically("users.json", "new bytes"));
    EXPECT_EQ(read_bytes("users.json"), "new bytes");
    EXPECT_EQ(mode_of("users.json"), 0600u);
    EXPECT_EQ(entries_in(dir.path()), 2u);  // no temporary file left behind
}

TEST(Files, ReplaceFailureNamesTheFileAndLeavesNothing) {
    WorkDir dir;
    EXPECT_EQ(failure_text(replace_file_atomically("nodir/users.json", "x")),
              "nodir/users.json: No such file or directory");
    // A directory in the way cannot be replaced by a file; the directory stays as it was.
    std::filesystem::create_directory("export.csv");
    EXPECT_EQ(failure_text(replace_file_atomically("export.csv", "a,b\r\n")),
              "export.csv: Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory("export.csv"));
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(Files, AccountFilesAreCreatedForTheirOwnerOnly) {
    WorkDir dir;
    const mode_t previous = ::umask(0);
    ASSERT_TRUE(replace_file_atomically("users.json", "{}", NewFileMode::OwnerOnly));
    ::umask(previous);
    EXPECT_EQ(mode_of("users.json"), 0600u);
    // Whatever mode the file had, the account data it gets is for its owner only.
    ::chmod("users.json", 0644);
    ASSERT_TRUE(replace_file_atomically("users.json", "{\"a\": 1}", NewFileMode::OwnerOnly));
    EXPECT_EQ(mode_of("users.json"), 0600u);
}

TEST(Files, ReplacementTakesModeAndTimesAndReplacesTheTargetOnlyAtTheEnd) {
    WorkDir dir;
    write_bytes("copy.db", "an older and longer backup");
    {
        ReplacementFile replacement = std::move(*ReplacementFile::create("copy.db"));
        // Readable by its owner only while it is being filled.
        EXPECT_EQ(mode_of(replacement.path()), 0600u);
        ASSERT_TRUE(replacement.write("database bytes", 14));
        ASSERT_TRUE(replacement.write_at(0, "D"));
        const struct timespec times[2] = {{1000000000, 123456789}, {1200000000, 987654321}};
        ASSERT_TRUE(replacement.finish(0640, times));
        EXPECT_EQ(read_bytes("copy.db"), "an older and longer backup");
        ASSERT_TRUE(replacement.replace_target());
    }
    struct stat info {};
    ASSERT_EQ(::stat("copy.db", &info), 0);  // before reading it, which may touch its atime
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(info.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(info.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(info.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(read_bytes("copy.db"), "Database bytes");
    EXPECT_EQ(entries_in(dir.path()), 1u);
}

TEST(Files, ReplacementGivenUpLeavesTheTargetAndNothingElse) {
    WorkDir dir;
    write_bytes("target.db", "keep me");
    {
        ReplacementFile replacement = std::move(*ReplacementFile::create("target.db"));
        ASSERT_TRUE(replacement.write("new", 3));
        ASSERT_TRUE(replacement.finish(0600));
    }
    EXPECT_EQ(read_bytes("target.db"), "keep me");
    EXPECT_EQ(entries_in(dir.path()), 1u);
    EXPECT_EQ(failure_text(ReplacementFile::create("nodir/target.db")),
              "nodir/target.db: No such file or directory");
}

TEST(Files, LockIsExclusiveAndGivesUpAfterItsWait) {
    WorkDir dir;
    {
        const Result<FileLock> held = FileLock::acquire("users.json");
        ASSERT_TRUE(held);
        EXPECT_EQ(mode_of("users.json.lock"), 0600u);
        // Another open of the lock file is another holder, as another program would be.
        EXPECT_EQ(failure_text(FileLock::acquire("users.json", std::chrono::milliseconds(50))),
                  "users.json は別のプログラムが使用中です（ロック users.json.lock "
                  "を取得できませんでした）");
    }
    // Released with its holder; the lock file stays for the next one.
    EXPECT_EQ(failure_text(FileLock::acquire("users.json", std::chrono::milliseconds(0))),
              "no failure");
    EXPECT_TRUE(std::filesystem::exists("users.json.lock"));
    EXPECT_EQ(failure_text(FileLock::acquire("nodir/users.json")),
              "ロックファイルを開けません: nodir/users.json.lock: No such file or directory");
}
