#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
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
    // Closes now, so that a failing close (a late write error) can be reported.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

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

mode_t default_mode() { return 0666 & ~current_umask(); }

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

// A temporary file beside a target, removed again unless it was renamed over the target.
class TempFile {
  public:
    explicit TempFile(const std::string& beside);
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    void write(const char* data, std::size_t size);
    // Gives the file its mode (and times), syncs and closes it.
    void finish(mode_t mode, const struct timespec* times);
    void rename_over(const std::string& target);

  private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
};

TempFile::TempFile(const std::string& beside) : target_(beside) {
    std::string pattern = directory_of(beside) + "/." + base_name_of(beside) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = ::mkostemp(buffer.data(), O_CLOEXEC);
    if (fd_ < 0) fail(beside, errno);
    path_ = buffer.data();
}

TempFile::~TempFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
}

void TempFile::finish(mode_t mode, const struct timespec* times) {
    if (::fchmod(fd_, mode) != 0) fail(target_, errno);
    if (times && ::futimens(fd_, times) != 0) fail(target_, errno);
    if (::fsync(fd_) != 0) fail(target_, errno);
    const int result = ::close(fd_);
    fd_ = -1;
    if (result != 0) fail(target_, errno);
}

void TempFile::write(const char* data, std::size_t size) { write_all(fd_, data, size, target_); }

void TempFile::rename_over(const std::string& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) fail(target, errno);
    path_.clear();
    sync_directory(target);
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

void replace_file_atomically(const std::string& path, const std::string& bytes) {
    struct stat existing {};
    const mode_t mode =
        ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : default_mode();
    TempFile temp(path);
    temp.write(bytes.data(), bytes.size());
    temp.finish(mode, nullptr);
    temp.rename_over(path);
}

namespace {

std::unique_ptr<TempFile> copy_beside(const std::string& from, const std::string& target) {
    FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) fail(from, errno);
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) fail(from, errno);
    if (S_ISDIR(info.st_mode)) fail(from, EISDIR);

    auto temp = std::make_unique<TempFile>(target);
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(source.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail(from, errno);
        }
        if (got == 0) break;
        temp->write(buffer, static_cast<std::size_t>(got));
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    temp->finish(info.st_mode & 07777, times);
    return temp;
}

}  // namespace

void copy_file_keeping_times(const std::string& from, const std::string& to) {
    copy_beside(from, to)->rename_over(to);
}

void copy_file_keeping_times(const std::string& from, const std::string& to,
                             const std::function<void()>& before_replace) {
    auto temp = copy_beside(from, to);
    before_replace();
    temp->rename_over(to);
}
