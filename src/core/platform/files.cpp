#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

Failure failure(const std::string& path, int error) {
    return Failure{path + ": " + std::strerror(error)};
}

// An open file descriptor, closed when it goes.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }

  private:
    int fd_;
};

std::string directory_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t current_umask() {
    // Read without changing it where the kernel tells it; otherwise set it and put it back.
    const auto status = read_file("/proc/self/status");
    const auto at = status && *status ? (*status)->find("\nUmask:\t") : std::string::npos;
    if (at != std::string::npos) {
        const char* digits = (*status)->c_str() + at + 8;
        char* end = nullptr;
        const unsigned long mask = std::strtoul(digits, &end, 8);
        if (end != digits) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t new_file_mode(NewFileMode mode) {
    return mode == NewFileMode::OwnerOnly ? 0600 : (0666 & ~current_umask());
}

Status write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure(path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return {};
}

// A file that exists but is no regular file is refused before it is opened: opening a FIFO
// waits for a writer, a device may never end, and neither holds a document.
Status regular_file_status(const std::string& path, mode_t mode) {
    if (S_ISREG(mode)) return {};
    if (S_ISDIR(mode)) return failure(path, EISDIR);
    const char* kind = S_ISFIFO(mode)                   ? "名前付きパイプ"
                       : S_ISSOCK(mode)                 ? "ソケット"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "デバイス"
                                                        : "特殊なファイル";
    return Failure{path + ": 通常のファイルではありません（" + kind + "）"};
}

// Opens a regular file; ENOENT in `error` when there is none. The checks before and after the
// open leave no moment at which a FIFO put in its place could block us.
Result<int> open_regular_file(const std::string& path, int flags, int& error) {
    struct stat info {};
    error = 0;
    if (::stat(path.c_str(), &info) != 0) {
        error = errno;
        return failure(path, error);
    }
    if (Status regular = regular_file_status(path, info.st_mode); !regular)
        return Failure{regular.error()};
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return failure(path, error);
    }
    Status regular =
        ::fstat(fd, &info) == 0 ? regular_file_status(path, info.st_mode) : failure(path, errno);
    if (!regular) {
        ::close(fd);
        return Failure{regular.error()};
    }
    // Reads of a regular file never wait; the flag goes all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Where a write to `path` lands: the file at the end of its chain of symbolic links (a link
// that leads nowhere names the file to create), so that the links stay and their target gets
// the new bytes.
Result<std::string> link_destination(const std::string& path) {
    constexpr int kMaxLinks = 40;  // the kernel's own limit
    std::string current = path;
    for (int links = 0;; ++links) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            if (errno == ENOENT) return current;
            return failure(path, errno);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        if (links == kMaxLinks) return failure(path, ELOOP);
        std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1);
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length < 0) return failure(path, errno);
        // A link that grew since lstat is read again.
        if (static_cast<std::size_t>(length) >= target.size()) {
            --links;
            continue;
        }
        const std::string next(target.data(), static_cast<std::size_t>(length));
        current = next[0] == '/' ? next : directory_of(current) + "/" + next;
    }
}

void sync_directory(const std::string& path) {
    // Makes the rename itself durable; a directory that cannot be synced is no failure of ours.
    FileDescriptor dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

Result<std::optional<std::string>> read_file(const std::string& path) {
    int error = 0;
    Result<int> opened = open_regular_file(path, O_RDONLY, error);
    if (!opened) {
        if (error == ENOENT) return std::optional<std::string>();
        return Failure{opened.error()};
    }
    FileDescriptor fd(*opened);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return failure(path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return std::optional<std::string>(std::move(bytes));
}

Result<std::string> read_file_start(const std::string& path, std::size_t size) {
    int error = 0;
    Result<int> opened = open_regular_file(path, O_RDONLY, error);
    if (!opened) return Failure{opened.error()};
    FileDescriptor fd(*opened);
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd.get(), &bytes[got], size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failure(path, errno);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

Status replace_file_atomically(const std::string& path, const std::string& bytes,
                               NewFileMode new_file) {
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    const mode_t mode = exists && new_file == NewFileMode::Umask ? (existing.st_mode & 07777)
                                                                 : new_file_mode(new_file);
    Result<ReplacementFile> temp = ReplacementFile::create(path);
    if (!temp) return temp.status();
    if (Status written = temp->write(bytes.data(), bytes.size()); !written) return written;
    if (Status finished = temp->finish(mode); !finished) return finished;
    return temp->replace_target();
}

Result<ReplacementFile> ReplacementFile::create(const std::string& target) {
    Result<std::string> destination = link_destination(target);
    if (!destination) return Failure{destination.error()};
    struct stat existing {};
    if (::stat(destination->c_str(), &existing) == 0) {
        if (Status regular = regular_file_status(target, existing.st_mode); !regular)
            return Failure{regular.error()};
    }
    std::string pattern =
        directory_of(*destination) + "/." + base_name_of(*destination) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp creates the file 0600.
    const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return failure(target, errno);
    return ReplacementFile(target, std::move(*destination), buffer.data(), fd);
}

ReplacementFile::ReplacementFile(std::string target, std::string destination, std::string path,
                                 int fd)
    : target_(std::move(target)),
      destination_(std::move(destination)),
      path_(std::move(path)),
      fd_(fd) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : target_(std::move(other.target_)),
      destination_(std::move(other.destination_)),
      path_(std::move(other.path_)),
      fd_(other.fd_) {
    other.path_.clear();
    other.fd_ = -1;
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

Status ReplacementFile::write(const char* data, std::size_t size) {
    return write_all(fd_, data, size, target_);
}

Status ReplacementFile::write_at(off_t offset, const std::string& bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
        return failure(target_, errno ? errno : EIO);
    return {};
}

Status ReplacementFile::finish(mode_t mode, const struct timespec* times) {
    if (::fchmod(fd_, mode) != 0) return failure(target_, errno);
    if (times && ::futimens(fd_, times) != 0) return failure(target_, errno);
    if (::fsync(fd_) != 0) return failure(target_, errno);
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) return failure(target_, errno);
    return {};
}

Status ReplacementFile::replace_target() {
    if (::rename(path_.c_str(), destination_.c_str()) != 0) return failure(target_, errno);
    path_.clear();
    sync_directory(destination_);
    return {};
}

namespace {

Failure lock_file_failure(const std::string& why) {
    return Failure{"ロックファイルを開けません: " + why};
}

// The lock file, created 0600 whatever the umask; an existing one is used as it is, when it is
// a regular file.
Result<int> open_lock_file(const std::string& lock_path) {
    const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST) return lock_file_failure(failure(lock_path, errno).text);
    // flock needs no write access, so a lock file the umask made read-only still serves.
    int error = 0;
    Result<int> existing = open_regular_file(lock_path, O_RDONLY, error);
    if (!existing) return lock_file_failure(existing.error());
    return *existing;
}

}  // namespace

Result<FileLock> FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const std::string lock_path = path + ".lock";
    const Result<int> opened = open_lock_file(lock_path);
    if (!opened) return Failure{opened.error()};
    FileLock lock(*opened);
    // flock has no time-out of its own: try, and pause a little longer each time, up to 10 ms so
    // that a lock freed between two changes of another program is taken soon.
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) return failure(lock_path, error);
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            return Failure{path + " は別のプログラムが使用中です（ロック " + lock_path +
                           " を取得できませんでした）"};
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    if (fd_ >= 0) ::close(fd_);
}
