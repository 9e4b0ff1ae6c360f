// The program's local files when the working directory holds something else in their place: a
// FIFO, a device, a directory, a symbolic link; and their modes after a rewrite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/accounts/user_manager.h"
#include "core/platform/files.h"
#include "core/store/database.h"
#include "support/core/console_capture.h"
#include "support/core/work_dir.h"

namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

const std::string kRegisterIntro = "組織IDが入力されていないため、ローカルでの登録を実施します。";
const std::string kLoginIntro = "組織IDが入力されていないため、ローカルでのログインを実施します。";
const std::string kRegisterFailed = "ローカル登録中にエラーが発生しました: ";

mode_t mode_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

std::string link_target(const std::string& link) {
    std::error_code error;
    const fs::path target = fs::read_symlink(link, error);
    return error ? "(not a link)" : target.string();
}

// The one console line after the introductory one, or what went wrong.
std::string line_after_intro(const ConsoleCapture& console, const std::string& intro) {
    const Lines lines = console.lines();
    if (lines.size() != 2 || lines[0] != intro) return "lines: " + console.text();
    return lines[1];
}

// What the user sees when each local file is in turn something that is not a regular file.
struct Role {
    std::string name;
    std::string path;  // what is made into the odd kind of file
    // The text the user sees (the console line, the error box's {e} or the exception's text).
    std::function<std::string()> attempt;
    std::function<std::string(const std::string&)> expected;  // from the failure's own text
};

std::vector<Role> roles() {
    const auto registration = [] {
        ConsoleCapture console;
        UserManager users;
        EXPECT_FALSE(users.register_user("amy", "pw"));
        return line_after_intro(console, kRegisterIntro);
    };
    const auto thrown = [](const std::function<void()>& action) -> std::string {
        try {
            action();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no failure";
    };
    return {
        {"registration", "users.json", registration,
         [](const std::string& why) { return kRegisterFailed + "users.json: " + why; }},
        {"login", "users.json",
         [] {
             ConsoleCapture console;
             UserManager users;
             EXPECT_FALSE(users.login_user("amy", "pw"));
             return line_after_intro(console, kLoginIntro);
         },
         [](const std::string& why) {
             return "ローカルログイン中にエラーが発生しました: users.json: " + why;
         }},
        {"registration's lock", "users.json.lock", registration,
         [](const std::string& why) {
             return kRegisterFailed + "ロックファイルを開けません: users.json.lock: " + why;
         }},
        {"action log", "user_logs.json",
         [thrown] { return thrown([] { UserManager().log_action("amy", "login", ""); }); },
         [](const std::string& why) { return "user_logs.json: " + why; }},
        {"reading the action log", "user_logs.json",
         [thrown] { return thrown([] { UserManager().get_logs("amy"); }); },
         [](const std::string& why) { return "user_logs.json: " + why; }},
        {"action log's lock", "user_logs.json.lock",
         [thrown] { return thrown([] { UserManager().log_action("amy", "login", ""); }); },
         [](const std::string& why) {
             return "ロックファイルを開けません: user_logs.json.lock: " + why;
         }},
        {"file chosen for a restore", "chosen.db",
         [] {
             ConsoleCapture console;
             Database db;
             EXPECT_FALSE(db.restore_data("chosen.db", true));
             return db.last_error();
         },
         [](const std::string& why) { return "chosen.db: " + why; }},
        {"CSV target", "export.csv",
         [] {
             const Status written = replace_file_atomically("export.csv", "a\r\n");
             return written ? "no failure" : written.error();
         },
         [](const std::string& why) { return "export.csv: " + why; }},
        {"backup target", "backup.db",
         [] {
             ConsoleCapture console;
             Database db;
             EXPECT_FALSE(db.backup_data("backup.db"));
             return db.last_error();
         },
         [](const std::string& why) {
             return (fs::current_path() / "backup.db").string() + ": " + why;
         }},
    };
}

}  // namespace

TEST(LocalFiles, OnlyRegularFilesAreOpenedAndNothingWaits) {
    struct Kind {
        std::string name;
        std::function<void(const std::string&)> make;
        std::string why;
    };
    const Kind kinds[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "通常のファイルではありません（名前付きパイプ）"},
        // Read until memory ran out, or written over as root.
        {"link to a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
         "通常のファイルではありません（デバイス）"},
        {"directory", [](const std::string& path) { fs::create_directory(path); },
         "Is a directory"},
    };
    for (const Role& role : roles()) {
        for (const Kind& kind : kinds) {
            WorkDir dir;
            // A directory named as the backup is a folder to back up into.
            if (role.name == "backup target" && kind.name == "directory") continue;
            SCOPED_TRACE(role.name + ", " + kind.name);
            kind.make(role.path);
            EXPECT_EQ(role.attempt(), role.expected(kind.why));
            // Left as it was.
            EXPECT_FALSE(fs::is_regular_file(fs::symlink_status(role.path)));
        }
    }
}

TEST(LocalFiles, ALockFileThatCannotBeOpenedIsNamed) {
    WorkDir dir;
    fs::create_symlink("users.json.lock", "users.json.lock");
    fs::create_symlink("elsewhere/missing", "user_logs.json.lock");
    ConsoleCapture console;
    UserManager users;
    EXPECT_FALSE(users.register_user("amy", "pw"));
    EXPECT_EQ(console.lines(),
              (Lines{kRegisterIntro, kRegisterFailed +
                                         "ロックファイルを開けません: users.json.lock: Too many "
                                         "levels of symbolic links"}));
    try {
        users.log_action("amy", "login", "");
        ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()),
                  "ロックファイルを開けません: user_logs.json.lock: No such file or directory");
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status("users.json")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("user_logs.json")));
}

TEST(LocalFiles, AccountFilesAreRewrittenForTheirOwnerOnly) {
    WorkDir dir;
    UserManager users;
    ASSERT_TRUE(users.register_user("amy", "pw"));
    users.log_action("amy", "login", "");
    fs::create_directory("data");
    fs::rename("user_logs.json", "data/user_logs.json");
    fs::create_symlink("data/user_logs.json", "user_logs.json");
    for (const char* file : {"users.json", "data/user_logs.json"}) ::chmod(file, 0644);

    ASSERT_TRUE(users.register_user("ben", "pw"));
    users.log_action("ben", "login", "");

    EXPECT_EQ(mode_of("users.json"), 0600u);
    EXPECT_EQ(mode_of("data/user_logs.json"), 0600u);
    EXPECT_EQ(users.get_logs("ben").size(), 1u);
}

// Each file written through a link: the file the chain ends at is replaced in its own folder,
// and every link stays as it was.
TEST(LocalFiles, WritesGoThroughSymbolicLinks) {
    struct Shape {
        std::string name;
        std::vector<std::pair<std::string, std::string>> links;  // link, what it names
        std::string file;                                        // where the chain ends
        bool file_exists;
    };
    const std::vector<Shape> shapes = {
        {"link", {{"@", "data/real"}}, "data/real", true},
        {"chain", {{"@", "hop"}, {"hop", "data/deeper/../real"}}, "data/real", true},
        {"absolute link", {{"@", "/ABS/data/real"}}, "data/real", true},
        {"dangling link", {{"@", "data/new"}}, "data/new", false},
    };
    struct Target {
        std::string path;
        std::function<void()> write;
        std::function<void(const std::string&)> check;
        std::vector<std::string> also_made;  // besides the file and the links
    };
    const std::vector<Target> targets = {
        {"users.json",
         [] { ASSERT_TRUE(UserManager().register_user("amy", "pw")); },
         [](const std::string& file) {
             EXPECT_NE(read_bytes(file).find("\"amy\": {"), std::string::npos);
             EXPECT_EQ(mode_of(file), 0600u);
         },
         {"users.json.lock"}},
        {"user_logs.json",
         [] { UserManager().log_action("amy", "login", "x"); },
         [](const std::string& file) {
             EXPECT_NE(read_bytes(file).find("\"action\": \"login\""), std::string::npos);
         },
         {"user_logs.json.lock"}},
        {"export.csv",
         [] { ASSERT_TRUE(replace_file_atomically("export.csv", "a,b\r\n")); },
         [](const std::string& file) { EXPECT_EQ(read_bytes(file), "a,b\r\n"); },
         {}},
        {"backup.db",
         [] { ASSERT_TRUE(Database().backup_data("backup.db")); },
         [](const std::string& file) { EXPECT_EQ(read_bytes(file), read_bytes("inventory.db")); },
         {"inventory.db"}},
    };
    for (const Shape& shape : shapes) {
        for (const Target& target : targets) {
            SCOPED_TRACE(shape.name + ", " + target.path);
            WorkDir dir;
            fs::create_directories("data/deeper");
            if (shape.file_exists) write_bytes(shape.file, "{}");
            std::vector<std::string> expected = {"data", "data/deeper", shape.file};
            expected.insert(expected.end(), target.also_made.begin(), target.also_made.end());
            std::vector<std::pair<std::string, std::string>> links;
            for (auto [link, names] : shape.links) {
                if (link == "@") link = target.path;
                if (names.rfind("/ABS/", 0) == 0) names = dir.file(names.substr(5));
                fs::create_symlink(names, link);
                links.emplace_back(link, names);
                expected.push_back(link);
            }
            target.write();
            for (const auto& [link, names] : links) EXPECT_EQ(link_target(link), names);
            target.check(shape.file);
            // Nothing else is left: no temporary file beside a link or the file.
            std::vector<std::string> found;
            for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
                found.push_back(entry.path().lexically_relative(dir.path()).string());
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected);
        }
    }
}

TEST(LocalFiles, ABackupLinkedToTheDatabaseItselfFails) {
    WorkDir dir;
    Database db;
    ASSERT_TRUE(db.add_item("a", 1, 1.5));
    const std::string before = read_bytes("inventory.db");
    fs::create_symlink("inventory.db", "direct.db");
    fs::create_symlink("direct.db", "chained.db");
    for (const char* link : {"direct.db", "chained.db"}) {
        ConsoleCapture console;
        EXPECT_FALSE(db.backup_data(link)) << link;
        EXPECT_EQ(console.lines(), (Lines{"バックアップに失敗しました: " + dir.file(link) +
                                          " はデータベースファイルそのものです"}));
        EXPECT_EQ(link_target(link),
                  link == std::string("direct.db") ? "inventory.db" : "direct.db");
    }
    EXPECT_EQ(read_bytes("inventory.db"), before);
}
