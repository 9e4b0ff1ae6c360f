#include "core/local/database_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "common/sqlite_handles.h"

namespace {

// Header fields that the backup API renumbers in the copy as if it had been changed in place:
// the file change counter, the schema cookie and the version-valid-for number (offsets of the
// SQLite file format).
constexpr off_t kRenumberedFields[] = {24, 40, 92};
constexpr std::size_t kFieldSize = 4;
constexpr std::size_t kHeaderSize = 100;

[[noreturn]] void fail_sqlite(sqlite3* conn) { throw std::runtime_error(sqlite3_errmsg(conn)); }

void run(sqlite3* conn, const char* sql) {
    if (sqlite3_exec(conn, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail_sqlite(conn);
}

// A read transaction with its snapshot taken: in rollback mode no other connection can commit
// until it ends, in WAL mode later commits stay out of what it reads.
class ReadSnapshot {
  public:
    explicit ReadSnapshot(sqlite3* conn) : conn_(conn) {
        run(conn_, "BEGIN");
        if (sqlite3_exec(conn_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
            SQLITE_OK) {
            const std::string error = sqlite3_errmsg(conn_);
            sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw std::runtime_error(error);
        }
    }
    ~ReadSnapshot() {
        // The connection must be back in autocommit, or its later writes would never commit.
        if (sqlite3_exec(conn_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(conn_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  private:
    sqlite3* conn_;
};

bool in_wal_mode(sqlite3* conn) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn, "PRAGMA journal_mode", -1, &raw, nullptr) != SQLITE_OK)
        fail_sqlite(conn);
    SqliteStatement statement(raw);
    if (sqlite3_step(statement.get()) != SQLITE_ROW) fail_sqlite(conn);
    const unsigned char* mode = sqlite3_column_text(statement.get(), 0);
    return mode && std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
}

// The first bytes of the file as they are now; shorter when the file is.
std::string file_header(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    std::string bytes(kHeaderSize, '\0');
    const ssize_t got = ::pread(fd, &bytes[0], bytes.size(), 0);
    const int error = errno;
    ::close(fd);
    if (got < 0) throw std::runtime_error(path + ": " + std::strerror(error));
    bytes.resize(static_cast<std::size_t>(got));
    return bytes;
}

void back_up(sqlite3* source, const std::string& into) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(into.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    SqliteConnection copy(raw);
    if (opened != SQLITE_OK)
        throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));

    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source, "main");
    if (!backup) fail_sqlite(copy.get());
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE) {
        throw std::runtime_error(finished != SQLITE_OK ? sqlite3_errmsg(copy.get())
                                                       : sqlite3_errstr(stepped));
    }
    if (finished != SQLITE_OK) fail_sqlite(copy.get());
    // The pages carry the source's journal mode; the copy is a plain file of its own.
    run(copy.get(), "PRAGMA journal_mode=DELETE");
    if (sqlite3_close(copy.release()) != SQLITE_OK)
        throw std::runtime_error("コピーを閉じられませんでした");
}

void copy_into(sqlite3* source, const std::string& source_path, ReplacementFile& copy) {
    ReadSnapshot snapshot(source);
    back_up(source, copy.path());
    // A new file has no readers to tell of a change, so the copy keeps the source's own
    // numbers; a copy of a file in rollback mode is then that file byte for byte. In WAL mode
    // the file's header may be older than the snapshot, and the copy keeps its own numbers.
    if (!in_wal_mode(source)) {
        const std::string header = file_header(source_path);
        if (header.size() == kHeaderSize) {
            for (const off_t offset : kRenumberedFields)
                throw_if_failed(copy.write_at(
                    offset, header.substr(static_cast<std::size_t>(offset), kFieldSize)));
        }
    }
}

}  // namespace

Result<ReplacementFile> copy_database_beside(sqlite3* source, const std::string& target) {
    const char* name = sqlite3_db_filename(source, "main");
    const std::string source_path = name ? name : "";
    struct stat info {};
    if (::stat(source_path.c_str(), &info) != 0)
        return Failure{source_path + ": " + std::strerror(errno)};

    Result<ReplacementFile> copy = ReplacementFile::create(target);
    if (!copy) return copy;
    try {
        copy_into(source, source_path, *copy);
    } catch (const std::runtime_error& failure) {
        return Failure{failure.what()};
    }
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    if (Status finished = copy->finish(info.st_mode & 07777, times); !finished)
        return Failure{finished.error()};
    return copy;
}
