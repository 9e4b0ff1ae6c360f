#pragma once

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

// A file operation that failed; what() is the text shown to the user as {e}.
class FileFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The whole file, or nullopt when it does not exist. Throws FileFailure when it exists but
// cannot be read.
std::optional<std::string> read_file(const std::string& path);

// The permission bits a file gets when replace_file_atomically creates it.
enum class NewFileMode {
    // 0666 less the umask, as any program's new file.
    Umask,
    // 0600: files holding account data.
    OwnerOnly,
};

// Replaces (or creates) the file with the bytes: a temporary file in the same directory,
// written, flushed and synced, then renamed over the target. A crash never leaves a half-written
// file; an existing file's permission bits are kept, and the temporary file is readable by its
// owner only until it takes them. Throws FileFailure; the target is then untouched.
void replace_file_atomically(const std::string& path, const std::string& bytes,
                             NewFileMode new_file_mode = NewFileMode::Umask);

// A new file made beside a target (mode 0600 while it is being filled) that replaces the target
// in one rename once complete. Removed again when it goes without having been renamed, so a
// failure part-way leaves the target as it was. Throws FileFailure.
class ReplacementFile {
  public:
    explicit ReplacementFile(const std::string& target);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Where the new file is, for writers that open it themselves (they must have closed it
    // before finish).
    const std::string& path() const { return path_; }

    void write(const char* data, std::size_t size);
    void write_at(off_t offset, const std::string& bytes);
    // Gives the file its permission bits (and, when given, access and modification times),
    // syncs and closes it.
    void finish(mode_t mode, const struct timespec* times = nullptr);
    // Renames the finished file over the target.
    void replace_target();

  private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

// An exclusive lock shared by every program on this machine that changes the file: flock on
// "<path>.lock" beside it (created 0600 and never deleted, so every copy locks the same file),
// held while the object lives. Waits at most `wait` for another holder; throws FileFailure
// naming the file when it cannot get the lock in that time.
class FileLock {
  public:
    static constexpr std::chrono::milliseconds kDefaultWait{5000};

    explicit FileLock(const std::string& path, std::chrono::milliseconds wait = kDefaultWait);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

  private:
    int fd_ = -1;
};
