#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"

// Every failure below is a value whose text names the file and why, shown to the user as {e}.

// Only regular files are read or replaced (symbolic links are followed): a FIFO, a device, a
// socket or a directory is a failure that says so, and nothing waits on it.

// The whole file, or nullopt when it does not exist; a failure when it exists but cannot be read.
Result<std::optional<std::string>> read_file(const std::string& path);
// The first `size` bytes of the file (fewer when it is shorter); a missing file is a failure.
Result<std::string> read_file_start(const std::string& path, std::size_t size);

// The permission bits of the file replace_file_atomically puts in place.
enum class NewFileMode {
    // Those of the file replaced; for a new file 0666 less the umask, as any program's.
    Umask,
    // 0600, whatever the file replaced had: files holding account data.
    OwnerOnly,
};

// Replaces (or creates) the file with the bytes: a temporary file in the same directory,
// written, flushed and synced, then renamed over the target. A crash never leaves a half-written
// file; the temporary file is readable by its owner only until it takes its mode. A symbolic
// link is written through: the file at the end of its chain is replaced in its own directory,
// and the links stay. On failure the target is untouched.
Status replace_file_atomically(const std::string& path, const std::string& bytes,
                               NewFileMode new_file_mode = NewFileMode::Umask);

// A new file made beside a target (mode 0600 while it is being filled) that replaces the target
// in one rename once complete; a target that is a symbolic link is written through, as
// replace_file_atomically does. Removed again when it goes without having been renamed, so a
// failure part-way leaves the target as it was.
class ReplacementFile {
  public:
    static Result<ReplacementFile> create(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(ReplacementFile&& other) noexcept;
    ReplacementFile& operator=(ReplacementFile&&) = delete;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the new file is, for writers that open it themselves (they must have closed it
    // before finish).
    const std::string& path() const { return path_; }

    Status write(const char* data, std::size_t size);
    Status write_at(off_t offset, const std::string& bytes);
    // Gives the file its permission bits (and, when given, access and modification times),
    // syncs and closes it.
    Status finish(mode_t mode, const struct timespec* times = nullptr);
    // Renames the finished file over the target.
    Status replace_target();

  private:
    ReplacementFile(std::string target, std::string destination, std::string path, int fd);

    std::string target_;       // as given, for the failures' texts
    std::string destination_;  // the file the rename replaces, past any links
    std::string path_;
    int fd_ = -1;
};

// An exclusive lock shared by every program on this machine that changes the file: flock on
// "<path>.lock" beside it (created 0600 and never deleted, so every copy locks the same file),
// held while the object lives. Waits at most `wait` for another holder; a failure naming the
// file when it cannot get the lock in that time, or the lock file when it cannot be opened.
class FileLock {
  public:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    static Result<FileLock> acquire(const std::string& path,
                                    std::chrono::milliseconds wait = kDefaultWait);
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&&) = delete;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    explicit FileLock(int fd) : fd_(fd) {}

    int fd_ = -1;
};
