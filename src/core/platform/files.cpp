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

[[noreturn]] void fail(const std::string& path, int error) {
    throw FileFailure(path + ": " + std::strerror(error));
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
    try {
        const auto status = read_file("/proc/self/status");
        const auto at = status ? status->find("\nUmask:\t") : std::string::npos;
        if (at != std::string::npos) {
            return static_cast<mode_t>(std::stoul(status->substr(at + 8), nullptr, 8) & 0777);
        }
    } catch (const std::exception&) {
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

mode_t new_file_mode(NewFileMode mode) {
    return mode == NewFileMode::OwnerOnly ? 0600 : (0666 & ~current_umask());
}

void write_all(int fd, const char* data, std::size_t size, const std::string& path) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void sync_directory(const std::string& path) {
    // Makes the rename itself durable; a directory that cannot be synced is no failure of ours.
    FileDescriptor dir(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        fail(path, errno);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void replace_file_atomically(const std::string& path, const std::string& bytes,
                             NewFileMode new_file) {
    struct stat existing {};
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode(new_file);
    ReplacementFile temp(path);
    temp.write(bytes.data(), bytes.size());
    temp.finish(mode);
    temp.replace_target();
}

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
    std::string pattern = directory_of(target) + "/." + base_name_of(target) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // mkostemp creates the file 0600.
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) fail(target, errno);
    path_ = buffer.data();
}

ReplacementFile::~ReplacementFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

void ReplacementFile::write(const char* data, std::size_t size) {
    write_all(fd_, data, size, target_);
}

void ReplacementFile::write_at(off_t offset, const std::string& bytes) {
    if (::pwrite(fd_, bytes.data(), bytes.size(), offset) != static_cast<ssize_t>(bytes.size()))
        fail(target_, errno ? errno : EIO);
}

void ReplacementFile::finish(mode_t mode, const struct timespec* times) {
    if (::fchmod(fd_, mode) != 0) fail(target_, errno);
    if (times && ::futimens(fd_, times) != 0) fail(target_, errno);
    if (::fsync(fd_) != 0) fail(target_, errno);
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) fail(target_, errno);
}

void ReplacementFile::replace_target() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) fail(target_, errno);
    path_.clear();
    sync_directory(target_);
}

namespace {

// The lock file, created 0600 whatever the umask; an existing one is used as it is.
int open_lock_file(const std::string& lock_path) {
    int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        return fd;
    }
    if (errno != EEXIST) fail(lock_path, errno);
    // flock needs no write access, so a lock file the umask made read-only still serves.
    fd = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(lock_path, errno);
    return fd;
}

}  // namespace

FileLock::FileLock(const std::string& path, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const std::string lock_path = path + ".lock";
    fd_ = open_lock_file(lock_path);
    // flock has no time-out of its own: try, and pause a little longer each time, up to 10 ms so
    // that a lock freed between two changes of another program is taken soon.
    const Clock::time_point deadline = Clock::now() + wait;
    std::chrono::milliseconds pause{1};
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EWOULDBLOCK) {
            ::close(fd_);
            fail(lock_path, error);
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) {
            ::close(fd_);
            throw FileFailure(path + " は別のプログラムが使用中です（ロック " + lock_path +
                              " を取得できませんでした）");
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

FileLock::~FileLock() {
    // Closing the descriptor releases the lock.
    ::close(fd_);
}
