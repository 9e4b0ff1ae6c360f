#include "core/local/local_item_table.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "core/items/item.h"
#include "core/local/database_copy.h"
#include "core/local/store_connection.h"
#include "core/platform/console.h"
#include "core/platform/files.h"

namespace fs = std::filesystem;

namespace {

const char* const kCreateTable =
    "CREATE TABLE IF NOT EXISTS inventory (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    quantity INTEGER NOT NULL,\n"
    "    price REAL NOT NULL,\n"
    "    organization_id TEXT NOT NULL\n"
    ")";
const char* const kNotOpen = "データベースが開かれていません";
const char* const kReadFailed = "商品データの読み込みに失敗しました: ";
const char* const kBackupFailed = "バックアップに失敗しました: ";
const char* const kBackupDone = "バックアップ成功: ";
const char* const kRestoreFailed = "復元に失敗しました: ";
const char* const kRestoreDone = "にデータを復元しました。";
const int kBusyTimeoutMs = 5000;

// A failed step of an operation (value_or_throw, result.h); what() is the text shown as {e}.
class StoreFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

SqliteStatement prepare(sqlite3* conn, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(conn, sql, -1, &raw, nullptr) != SQLITE_OK) {
        throw StoreFailure(sqlite3_errmsg(conn));
    }
    return SqliteStatement(raw);
}

void bind_text(sqlite3_stmt* statement, int index, const std::string& text) {
    sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

// Runs a statement that returns no rows.
void run(sqlite3* conn, sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw StoreFailure(sqlite3_errmsg(conn));
}

void run(sqlite3* conn, const char* sql) {
    SqliteStatement statement = prepare(conn, sql);
    run(conn, statement.get());
}

// Adds a value by its storage type, so a value stored unlike its declared type (possible in a
// file made elsewhere) still shows as what it is.
void add_stored_value(ItemList& items, sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            items.add_integer(sqlite3_value_int64(value));
            return;
        case SQLITE_FLOAT:
            items.add_real(sqlite3_value_double(value));
            return;
        case SQLITE_NULL:
            items.add_text({});
            return;
        default: {
            const void* bytes = sqlite3_value_blob(value);
            const int size = sqlite3_value_bytes(value);
            items.add_text(bytes ? std::string_view(static_cast<const char*>(bytes),
                                                    static_cast<std::size_t>(size))
                                 : std::string_view());
        }
    }
}

// Holds a connection's own mutex, if it has one (the store's connections have none).
class ConnectionLock {
  public:
    explicit ConnectionLock(sqlite3* conn) : mutex_(sqlite3_db_mutex(conn)) {
        sqlite3_mutex_enter(mutex_);
    }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

  private:
    sqlite3_mutex* mutex_;
};

ItemList read_rows(sqlite3* conn, sqlite3_stmt* statement) {
    // Each column is read through its value object, one call instead of one per accessor; such
    // a value may be read while no other thread can use the connection, which the lock (or a
    // connection without a mutex) makes sure of.
    ConnectionLock lock(conn);
    ItemList rows;
    const int columns = sqlite3_column_count(statement);
    for (;;) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_DONE) return rows;
        if (result != SQLITE_ROW) throw StoreFailure(sqlite3_errmsg(conn));
        for (int column = 0; column < columns; ++column)
            add_stored_value(rows, sqlite3_column_value(statement, column));
        rows.end_item();
    }
}

std::string local_timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

// A read-only connection on the file chosen for a restore.
SqliteConnection open_read_only(const std::string& path) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection conn(raw);
    if (opened != SQLITE_OK) {
        throw StoreFailure(path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(conn.get(), kBusyTimeoutMs);
    return conn;
}

// The connection on the file chosen for a restore, once it has proven to be an SQLite 3
// database, intact, with the item table this program reads. The restore copies from this same
// connection, so what was checked is what arrives.
SqliteConnection open_restorable(const std::string& path) {
    static const std::string kHeader("SQLite format 3\0", 16);
    // A FIFO or a device is refused before SQLite would open it.
    if (value_or_throw(read_file_start(path, kHeader.size())) != kHeader) {
        throw StoreFailure(path + " はSQLite 3のデータベースファイルではありません");
    }

    SqliteConnection conn = open_read_only(path);
    std::string verdict;
    try {
        SqliteStatement check = prepare(conn.get(), "PRAGMA quick_check");
        const ItemList rows = read_rows(conn.get(), check.get());
        verdict = rows.empty() || rows[0].empty() ? std::string() : display_text(rows[0][0]);
    } catch (const std::runtime_error& failure) {
        verdict = failure.what();
    }
    if (verdict != "ok") throw StoreFailure(path + " は壊れています: " + verdict);

    std::vector<std::string> columns;
    SqliteStatement table = prepare(conn.get(), "PRAGMA table_info(inventory)");
    for (const Item& row : read_rows(conn.get(), table.get())) {
        columns.push_back(row.size() > 1 ? display_text(row[1]) : std::string());
    }
    if (columns.empty()) throw StoreFailure(path + " に inventory テーブルがありません");
    const std::vector<std::string> expected = {"id", "name", "quantity", "price",
                                               "organization_id"};
    // SQLite itself tells column names apart without ASCII case, so ID and Name serve as well.
    const auto same_name = [](const std::string& column, const std::string& name) {
        return column.size() == name.size() &&
               std::equal(column.begin(), column.end(), name.begin(), [](char a, char b) {
                   return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b;
               });
    };
    if (!std::equal(columns.begin(), columns.end(), expected.begin(), expected.end(), same_name)) {
        throw StoreFailure(path +
                           " の inventory テーブルの列が id, name, quantity, price, "
                           "organization_id ではありません");
    }
    return conn;
}

}  // namespace

LocalItemTable::LocalItemTable(std::string db_name) : db_name_(std::move(db_name)) {
    // A file that is not a database fails on the first statement, before anything is written.
    if (!open_connection()) return;
    if (Status created = create_table(); !created) {
        conn_.reset();
        open_error_ = created.error();
    }
}

Status LocalItemTable::open_connection() {
    Result<SqliteConnection> conn = open_store_connection(db_name_);
    if (!conn) {
        open_error_ = conn.error();
        return conn.status();
    }
    conn_ = std::move(*conn);
    open_error_.clear();
    return {};
}

Status LocalItemTable::connected() const {
    if (conn_) return {};
    return Failure{open_error_.empty() ? kNotOpen : open_error_};
}

Status LocalItemTable::create_table() {
    try {
        throw_if_failed(connected());
        run(conn_.get(), kCreateTable);
        return {};
    } catch (const std::runtime_error& failure) {
        return Failure{failure.what()};
    }
}

Result<ItemList> LocalItemTable::query(const char* sql,
                                       const std::function<void(sqlite3_stmt*)>& bind) {
    try {
        throw_if_failed(connected());
        SqliteStatement statement = prepare(conn_.get(), sql);
        if (bind) bind(statement.get());
        return read_rows(conn_.get(), statement.get());
    } catch (const std::runtime_error& failure) {
        console_line(kReadFailed + std::string(failure.what()));
        return Failure{failure.what()};
    }
}

Result<ItemList> LocalItemTable::items() { return query("SELECT * FROM inventory", nullptr); }

Result<ItemList> LocalItemTable::search(const std::string& keyword) {
    // name_matches folds each name as the keyword is folded and takes every character
    // literally, NULs and keywords of any length included. The id test is left out of the query
    // unless the keyword is an integer, so a name search pays for nothing else per row.
    static const char* const queries[2] = {
        "SELECT * FROM inventory WHERE name_matches(name, ?)",
        "SELECT * FROM inventory WHERE name_matches(name, ?) OR id = ?"};
    const std::optional<std::int64_t> id = keyword_id(keyword);
    return query(queries[id.has_value()], [&](sqlite3_stmt* statement) {
        bind_text(statement, 1, keyword);
        if (id) sqlite3_bind_int64(statement, 2, *id);
    });
}

Status LocalItemTable::change(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
    try {
        throw_if_failed(connected());
        SqliteStatement statement = prepare(conn_.get(), sql);
        bind(statement.get());
        run(conn_.get(), statement.get());
        return {};
    } catch (const std::runtime_error& failure) {
        return Failure{failure.what()};
    }
}

Status LocalItemTable::add(const std::string& name, std::int64_t quantity, double price) {
    return change(
        "INSERT INTO inventory (name, quantity, price, organization_id) VALUES (?, ?, ?, ?)",
        [&](sqlite3_stmt* statement) {
            bind_text(statement, 1, name);
            sqlite3_bind_int64(statement, 2, quantity);
            sqlite3_bind_double(statement, 3, price);
            bind_text(statement, 4, "");
        });
}

Status LocalItemTable::update(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                              double price) {
    return change("UPDATE inventory SET name = ?, quantity = ?, price = ? WHERE id = ?",
                  [&](sqlite3_stmt* statement) {
                      bind_text(statement, 1, name);
                      sqlite3_bind_int64(statement, 2, quantity);
                      sqlite3_bind_double(statement, 3, price);
                      sqlite3_bind_int64(statement, 4, item_id);
                  });
}

Status LocalItemTable::remove(std::int64_t item_id) {
    return change("DELETE FROM inventory WHERE id = ?",
                  [&](sqlite3_stmt* statement) { sqlite3_bind_int64(statement, 1, item_id); });
}

std::string LocalItemTable::backup_target(const std::string& backup_filename) const {
    if (backup_filename.empty()) throw StoreFailure("ファイル名が指定されていません");
    std::error_code error;
    fs::path typed = fs::absolute(backup_filename, error);
    if (error) throw StoreFailure(backup_filename + ": " + error.message());
    fs::path folder = typed.parent_path();
    fs::path name = typed.filename();
    if (fs::is_directory(typed, error)) {
        folder = typed;
        name = fs::path(db_name_).filename();
        typed /= name;
    }
    // Copying the file onto itself would destroy it.
    if (fs::equivalent(db_name_, typed, error)) {
        throw StoreFailure(typed.string() + " はデータベースファイルそのものです");
    }
    // Failures name the path as typed, made absolute; success names the folder without ".",
    // ".." or links.
    const fs::path canonical_folder = fs::canonical(folder, error);
    if (error) throw StoreFailure(typed.string() + ": " + error.message());
    return (canonical_folder / name).string();
}

Status LocalItemTable::back_up(const std::string& backup_filename) {
    try {
        const std::string target = backup_target(backup_filename);
        throw_if_failed(connected());
        Result<ReplacementFile> copy = copy_database_beside(conn_.get(), target);
        throw_if_failed(copy.status());
        throw_if_failed(copy->replace_target());
        console_line(kBackupDone + target);
        return {};
    } catch (const std::runtime_error& failure) {
        console_line(kBackupFailed + std::string(failure.what()));
        return Failure{failure.what()};
    }
}

std::string LocalItemTable::kept_copy_path() const {
    const fs::path db(db_name_);
    const std::string stem = db.stem().string() + "_" + local_timestamp();
    const std::string extension = db.extension().string();
    fs::path candidate = db.parent_path() / (stem + extension);
    for (int suffix = 2; fs::exists(candidate); ++suffix) {
        candidate = db.parent_path() / (stem + "_" + std::to_string(suffix) + extension);
    }
    return candidate.string();
}

std::string LocalItemTable::replace_with(const std::string& backup_filename, bool overwrite) {
    // Both copies are complete beside the database before the connections go, and each rename
    // puts one in place in one step: the current data is never deleted first.
    SqliteConnection chosen = open_restorable(backup_filename);
    ReplacementFile copy = value_or_throw(copy_database_beside(chosen.get(), db_name_));
    chosen.reset();
    std::string kept;
    std::optional<ReplacementFile> kept_copy;
    if (!overwrite) {
        throw_if_failed(connected());
        kept = kept_copy_path();
        kept_copy.emplace(value_or_throw(copy_database_beside(conn_.get(), kept)));
    }
    conn_.reset();
    // Closing the last connection of a database in WAL mode folds its log into the file and
    // removes it. A log still there belongs to another program's open connection: its rows are
    // not all in the file, and SQLite would read that log into the restored file.
    if (fs::exists(db_name_ + "-wal")) {
        throw StoreFailure(db_name_ + " は別のプログラムが開いています（" + db_name_ +
                           "-wal があります）。そのプログラムを終了してからやり直してください");
    }
    if (kept_copy) throw_if_failed(kept_copy->replace_target());
    throw_if_failed(copy.replace_target());
    throw_if_failed(open_connection());
    return kept;
}

Result<std::string> LocalItemTable::restore(const std::string& backup_filename, bool overwrite) {
    try {
        std::string kept = replace_with(backup_filename, overwrite);
        console_line("復元成功: " + db_name_ + kRestoreDone);
        return kept;
    } catch (const std::runtime_error& failure) {
        console_line(kRestoreFailed + std::string(failure.what()));
        // Whatever failed, the store goes on with the file as it now is.
        if (!conn_) (void)open_connection();
        return Failure{failure.what()};
    }
}
