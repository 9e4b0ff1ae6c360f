#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "support/core/console_capture.h"
#include "support/core/sql_script.h"
#include "support/core/work_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::int64_t> ids(const ItemList& items) {
    std::vector<std::int64_t> result;
    for (const Item& item : items) result.push_back(std::get<std::int64_t>(item.at(0)));
    return result;
}

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct stat stat_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat " + path);
    return info;
}

void add_items(Database& db, std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_TRUE(db.add_item(name, 1, 2.5));
}

}  // namespace

TEST(Backup, CopiesTheFileKeepingTimesAndModeOverAnExistingOne) {
    WorkDir dir;
    Database db;
    add_items(db, {"a", "b"});
    ::chmod("inventory.db", 0640);
    const struct timespec times[2] = {{1500000000, 0}, {1600000000, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, "inventory.db", times, 0), 0);
    write_bytes("backup.db", std::string(100000, 'o'));

    ConsoleCapture console;
    ASSERT_TRUE(db.backup_data("backup.db"));
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"バックアップ成功: " + dir.file("backup.db")}));
    const struct stat copy = stat_of("backup.db");
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1600000000);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 250000000);
    EXPECT_EQ(read_bytes("backup.db"), read_bytes("inventory.db"));
    EXPECT_EQ(ids(Database("backup.db").get_items()), (std::vector<std::int64_t>{1, 2}));
}

TEST(Backup, TargetsResolveAgainstTheWorkingDirectory) {
    WorkDir dir;
    fs::create_directories("saves/old");
    Database db;
    add_items(db, {"a"});
    const struct {
        std::string name;
        std::string written;
    } cases[] = {
        {"plain", dir.file("plain")},  // no extension added
        {"saves/old/b.db", dir.file("saves/old/b.db")},
        {"saves", dir.file("saves/inventory.db")},
        {dir.file("saves/old"), dir.file("saves/old/inventory.db")},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        ASSERT_TRUE(db.backup_data(c.name)) << c.name;
        EXPECT_EQ(console.text(), "バックアップ成功: " + c.written + "\n");
        EXPECT_EQ(read_bytes(c.written), read_bytes("inventory.db"));
    }
    // With an organisation id it is still the local file that is copied.
    ASSERT_TRUE(db.backup_data("org.db", std::string("acme")));
    EXPECT_EQ(read_bytes("org.db"), read_bytes("inventory.db"));
}

TEST(Backup, FailuresLeaveTheDatabaseAsItWas) {
    WorkDir dir;
    Database db;
    add_items(db, {"a", "b"});
    const std::string before = read_bytes("inventory.db");
    const std::string itself = "バックアップに失敗しました: " + dir.file("inventory.db") +
                               " はデータベースファイルそのものです";
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {"inventory.db", itself},
        {"./inventory.db", "バックアップに失敗しました: " + dir.file("./inventory.db") +
                               " はデータベースファイルそのものです"},
        {dir.path(), itself},  // the directory it lives in
        {"missing/b.db",
         "バックアップに失敗しました: " + dir.file("missing/b.db") + ": No such file or directory"},
        {"", "バックアップに失敗しました: ファイル名が指定されていません"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        EXPECT_FALSE(db.backup_data(c.name)) << c.name;
        EXPECT_EQ(console.lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(read_bytes("inventory.db"), before);
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"inventory.db"});
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2}));
}

TEST(Restore, BringsBackTheRowsIdsAndNextId) {
    WorkDir dir;
    Database db;
    add_items(db, {"a", "b", "c"});
    ASSERT_TRUE(db.delete_item(3));
    ASSERT_TRUE(db.backup_data("backup.db"));
    const ItemList saved = db.get_items();
    add_items(db, {"d", "e"});
    ASSERT_TRUE(db.update_item(1, "changed", 9, 9.0));

    ConsoleCapture console;
    ASSERT_TRUE(db.restore_data("backup.db", true));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"復元成功: inventory.dbにデータを復元しました。"});
    EXPECT_TRUE(db.kept_copy().empty());
    EXPECT_EQ(db.get_items(), saved);
    EXPECT_EQ(read_bytes("inventory.db"), read_bytes("backup.db"));
    // The backup's own high-water mark: 4 was handed out after it was taken, and is again.
    add_items(db, {"f"});
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2, 4}));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"backup.db", "inventory.db"}));
    // Another store opened on the file sees the same.
    EXPECT_EQ(ids(Database().get_items()), (std::vector<std::int64_t>{1, 2, 4}));
}

TEST(Restore, KeepingCurrentDataSavesATimestampedCopyFirst) {
    WorkDir dir;
    Database db;
    add_items(db, {"a"});
    ASSERT_TRUE(db.backup_data("backup.db"));
    add_items(db, {"b"});
    const std::string current = read_bytes("inventory.db");

    ASSERT_TRUE(db.restore_data("backup.db", false));
    const std::string first = db.kept_copy();
    EXPECT_TRUE(std::regex_match(first, std::regex(R"(inventory_\d{8}_\d{6}\.db)"))) << first;
    EXPECT_EQ(read_bytes(first), current);
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1}));

    // A second restore within the same second must not overwrite the first copy.
    ASSERT_TRUE(db.restore_data("backup.db", false));
    const std::string second = db.kept_copy();
    EXPECT_NE(second, first);
    EXPECT_TRUE(std::regex_match(second, std::regex(R"(inventory_\d{8}_\d{6}(_2)?\.db)")))
        << second;
    EXPECT_EQ(read_bytes(first), current);
    EXPECT_EQ(read_bytes(second), read_bytes("backup.db"));
    EXPECT_EQ(names_in(dir.path()).size(), 4u);
}

TEST(Restore, ChoosingTheDatabaseItselfIsHarmless) {
    WorkDir dir;
    Database db;
    add_items(db, {"a", "b"});
    for (bool overwrite : {true, false}) {
        ConsoleCapture console;
        ASSERT_TRUE(db.restore_data("inventory.db", overwrite));
        EXPECT_EQ(console.lines(),
                  std::vector<std::string>{"復元成功: inventory.dbにデータを復元しました。"});
        EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2}));
    }
    add_items(db, {"c"});
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Restore, RefusesFilesThatAreNotAnInventoryDatabase) {
    WorkDir dir;
    write_bytes("notes.txt", "これはテキストです\n");
    write_bytes("empty.db", "");
    write_bytes("header_only.db", std::string("SQLite format 3\0", 16));
    sql("other.db", "CREATE TABLE stock (id INTEGER PRIMARY KEY, name TEXT)");
    sql("columns.db",
        "CREATE TABLE inventory (id INTEGER PRIMARY KEY, name TEXT, quantity INTEGER, price REAL)");
    Database db;
    add_items(db, {"a", "b"});
    const std::string before = read_bytes("inventory.db");

    const struct {
        std::string file;
        std::string error;
    } cases[] = {
        {"notes.txt", "notes.txt はSQLite 3のデータベースファイルではありません"},
        {"empty.db", "empty.db はSQLite 3のデータベースファイルではありません"},
        {"header_only.db", "header_only.db は壊れています: file is not a database"},
        {"other.db", "other.db に inventory テーブルがありません"},
        {"columns.db",
         "columns.db の inventory テーブルの列が id, name, quantity, price, "
         "organization_id ではありません"},
        {"missing.db", "missing.db: No such file or directory"},
        {"", ": No such file or directory"},
    };
    for (const auto& c : cases) {
        for (bool overwrite : {true, false}) {
            ConsoleCapture console;
            EXPECT_FALSE(db.restore_data(c.file, overwrite)) << c.file;
            EXPECT_EQ(console.lines(), std::vector<std::string>{"復元に失敗しました: " + c.error});
            EXPECT_EQ(db.last_error(), c.error);
            EXPECT_TRUE(db.kept_copy().empty());
            EXPECT_EQ(read_bytes("inventory.db"), before) << c.file;
        }
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"columns.db", "empty.db", "header_only.db", "inventory.db",
                                        "notes.txt", "other.db"}));
    // The store goes on with its own data.
    add_items(db, {"c"});
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 2, 3}));
}

// SQLite reads column and table names without ASCII case, and so does the check; the columns
// themselves must be the five, in their order.
TEST(Restore, ColumnNamesMayDifferInLetterCaseOnly) {
    const std::string refused =
        " の inventory テーブルの列が id, name, quantity, price, organization_id ではありません";
    const struct {
        std::string table;
        bool restored;
    } cases[] = {
        {"inventory (ID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, QUANTITY INTEGER, "
         "Price REAL, Organization_ID TEXT)",
         true},
        {"INVENTORY (id INTEGER PRIMARY KEY, name TEXT, quantity INTEGER, price REAL, "
         "organization_id TEXT)",
         true},
        {"inventory (ID INTEGER PRIMARY KEY, Name TEXT, quantity INTEGER, price REAL, "
         "organization_id TEXT, note TEXT)",
         false},
        {"inventory (ID INTEGER PRIMARY KEY, Name TEXT, quantity INTEGER, price REAL)", false},
        {"inventory (ID INTEGER PRIMARY KEY, quantity INTEGER, Name TEXT, price REAL, "
         "organization_id TEXT)",
         false},
        {"inventory (ID INTEGER PRIMARY KEY, Names TEXT, quantity INTEGER, price REAL, "
         "organization_id TEXT)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        WorkDir dir;
        sql("chosen.db", "CREATE TABLE " + c.table + "; INSERT INTO inventory (id) VALUES (7)");
        Database db;
        add_items(db, {"a"});
        const std::string before = read_bytes("inventory.db");
        ConsoleCapture console;
        EXPECT_EQ(db.restore_data("chosen.db", true), c.restored);
        if (c.restored) {
            EXPECT_EQ(read_bytes("inventory.db"), read_bytes("chosen.db"));
            EXPECT_EQ(ids(db.get_items()), std::vector<std::int64_t>{7});
        } else {
            EXPECT_EQ(console.lines(),
                      std::vector<std::string>{"復元に失敗しました: chosen.db" + refused});
            EXPECT_EQ(read_bytes("inventory.db"), before);
        }
    }
}

TEST(Restore, DamagedDatabaseIsRefused) {
    WorkDir dir;
    { Database source("damaged.db"); }
    sql("damaged.db",
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
        "INSERT INTO inventory (name, quantity, price, organization_id) "
        "SELECT printf('%.200c', 'x'), i, 1.0, '' FROM n");
    std::string bytes = read_bytes("damaged.db");
    ASSERT_GT(bytes.size(), 3 * 4096u);
    bytes.replace(2 * 4096, 4096, std::string(4096, '\x5a'));
    write_bytes("damaged.db", bytes);

    Database db;
    add_items(db, {"a"});
    const std::string before = read_bytes("inventory.db");
    ConsoleCapture console;
    EXPECT_FALSE(db.restore_data("damaged.db", true));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_EQ(console.lines()[0].rfind("復元に失敗しました: damaged.db は壊れています: ", 0), 0u)
        << console.text();
    EXPECT_EQ(read_bytes("inventory.db"), before);
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1}));
}

namespace {

// Another program's connection on a database in WAL mode that never checkpoints: while it is
// open, the rows it commits are only in the file's -wal log.
class WalWriter {
  public:
    explicit WalWriter(const std::string& path) : path_(path) {
        sqlite3* raw = nullptr;
        sqlite3_open(path.c_str(), &raw);
        conn_.reset(raw);
        exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
    }
    void exec(const std::string& statements) {
        ASSERT_EQ(sqlite3_exec(conn_.get(), statements.c_str(), nullptr, nullptr, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(conn_.get());
    }
    // The rows are committed but the database file itself does not hold them yet.
    void expect_only_in_log(const std::string& marker) const {
        EXPECT_EQ(read_bytes(path_).find(marker), std::string::npos);
        EXPECT_NE(read_bytes(path_ + "-wal").find(marker), std::string::npos);
    }

  private:
    std::string path_;
    SqliteConnection conn_;
};

std::vector<std::string> names(const ItemList& items) {
    std::vector<std::string> result;
    for (const Item& item : items) result.push_back(std::get<std::string>(item.at(1)));
    return result;
}

// A copy is a database of its own in the default journal mode: the header says so (bytes 18
// and 19) and nothing else is needed beside it.
void expect_plain_database(const std::string& path) {
    const std::string header = read_bytes(path).substr(0, 20);
    EXPECT_EQ(header.substr(18, 2), std::string("\x01\x01", 2)) << path;
    EXPECT_FALSE(file_exists(path + "-wal")) << path;
}

}  // namespace

TEST(Restore, EveryCommittedRowArrivesFromADatabaseInWalMode) {
    WorkDir dir;
    { Database source("wal.db"); }
    ::chmod("wal.db", 0640);
    WalWriter writer("wal.db");
    writer.exec(
        "INSERT INTO inventory (name, quantity, price, organization_id) VALUES "
        "('wal-row-1', 1, 1.0, ''), ('wal-row-2', 2, 2.0, ''), ('wal-row-3', 3, 3.0, '')");
    writer.exec("DELETE FROM inventory WHERE name = 'wal-row-2'");
    writer.expect_only_in_log("wal-row-1");
    Database db;
    add_items(db, {"current"});

    ConsoleCapture console;
    ASSERT_TRUE(db.restore_data("wal.db", true));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"復元成功: inventory.dbにデータを復元しました。"});
    EXPECT_EQ(names(db.get_items()), (std::vector<std::string>{"wal-row-1", "wal-row-3"}));
    EXPECT_EQ(ids(Database().get_items()), (std::vector<std::int64_t>{1, 3}));
    expect_plain_database("inventory.db");
    EXPECT_EQ(stat_of("inventory.db").st_mode & 07777, 0640u);
    // New ids continue from the restored rows.
    add_items(db, {"next"});
    EXPECT_EQ(ids(db.get_items()), (std::vector<std::int64_t>{1, 3, 4}));
}

TEST(Backup, EveryCommittedRowOfAWalDatabaseArrives) {
    WorkDir dir;
    Database db;
    add_items(db, {"first"});
    WalWriter writer("inventory.db");
    writer.exec(
        "INSERT INTO inventory (name, quantity, price, organization_id) VALUES "
        "('wal-row-2', 1, 1.0, ''), ('wal-row-3', 1, 1.0, '')");
    writer.expect_only_in_log("wal-row-2");

    ASSERT_TRUE(db.backup_data("backup.db"));
    EXPECT_EQ(names(Database("backup.db").get_items()),
              (std::vector<std::string>{"first", "wal-row-2", "wal-row-3"}));
    expect_plain_database("backup.db");
}

TEST(Restore, RefusesWhileAnotherProgramHoldsTheDatabaseInWalMode) {
    WorkDir dir;
    Database db;
    add_items(db, {"a"});
    ASSERT_TRUE(db.backup_data("backup.db"));
    WalWriter writer("inventory.db");
    writer.exec(
        "INSERT INTO inventory (name, quantity, price, organization_id) VALUES "
        "('wal-row', 1, 1.0, '')");

    for (bool overwrite : {true, false}) {
        ConsoleCapture console;
        EXPECT_FALSE(db.restore_data("backup.db", overwrite));
        EXPECT_EQ(
            console.lines(),
            std::vector<std::string>{
                "復元に失敗しました: inventory.db は別のプログラムが開いています"
                "（inventory.db-wal があります）。そのプログラムを終了してからやり直してください"});
        EXPECT_TRUE(db.kept_copy().empty());
        EXPECT_EQ(names(db.get_items()), (std::vector<std::string>{"a", "wal-row"}));
    }
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"backup.db", "inventory.db", "inventory.db-shm",
                                        "inventory.db-wal"}));
}

TEST(Backup, ConsoleLineNamesTheFileWrittenInCanonicalForm) {
    WorkDir dir;
    fs::create_directories("saves/old");
    fs::create_symlink("saves/old", "link");
    Database db;
    add_items(db, {"a"});
    const std::string real = fs::canonical(dir.path()).string();
    const struct {
        std::string name;
        std::string written;
    } cases[] = {
        {"./b1.db", real + "/b1.db"},
        {"saves/../saves/./b2.db", real + "/saves/b2.db"},
        {"link/b3.db", real + "/saves/old/b3.db"},
        {"saves/old/..", real + "/saves/inventory.db"},
        // ".." after a link leads out of where the link points, as the system resolves it.
        {dir.path() + "/./link/../b4.db", real + "/saves/b4.db"},
    };
    for (const auto& c : cases) {
        ConsoleCapture console;
        ASSERT_TRUE(db.backup_data(c.name)) << c.name;
        EXPECT_EQ(console.lines(), std::vector<std::string>{"バックアップ成功: " + c.written});
        EXPECT_EQ(read_bytes(c.written), read_bytes("inventory.db"));
    }
}
