#include "core/accounts/user_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/org/org_client.h"
#include "core/platform/files.h"
#include "support/core/console_capture.h"
#include "support/core/work_dir.h"

namespace {

using Lines = std::vector<std::string>;

const char* const kRegisterIntro = "組織IDが入力されていないため、ローカルでの登録を実施します。";
const char* const kLoginIntro = "組織IDが入力されていないため、ローカルでのログインを実施します。";
const char* const kRegistered = "ローカルでのユーザー登録成功";

// SHA-256 of "pw" followed by the default salt.
const char* const kPwHash = "bfebae5166810f814f87b26f3ca2d7dd676d19ee84c785296bcc0b130028ef8b";

std::string one_user_file(const std::string& key, const std::string& organization_id) {
    return "{\n    \"" + key + "\": {\n        \"username\": \"" + key +
           "\",\n        \"password\": \"" + kPwHash +
           "\",\n        \"organization_id\": " + organization_id + "\n    }\n}";
}

TEST(UserManagerTest, HashIsSha256OfPasswordThenSalt) {
    EXPECT_EQ(UserManager::hash_password("abc"),
              "07b267644119eb9c57a6c3a3a543032fd98c9e4b3945e289c839bbcd199ec645");
    EXPECT_EQ(UserManager::hash_password("abc", ""),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(UserManager::hash_password(""),
              "217f82dc8ebeb71117b73f7e834ed271016f4ca0825e3f1a18762323fff88ea3");
    EXPECT_EQ(UserManager::hash_password("pw"), kPwHash);
}

TEST(UserManagerTest, ServerUrlHasNoTrailingSlashAndFilesAreFixed) {
    UserManager built_in;
    std::string expected = default_server_url();
    ASSERT_EQ(expected.back(), '/');
    expected.pop_back();
    EXPECT_EQ(built_in.server_url(), expected);
    EXPECT_EQ(built_in.users_file(), "users.json");
    EXPECT_EQ(built_in.log_file(), "user_logs.json");

    EXPECT_EQ(UserManager("https://example.org/inv/", OrgClient()).server_url(),
              "https://example.org/inv");
    EXPECT_EQ(UserManager("https://example.org/inv", OrgClient()).server_url(),
              "https://example.org/inv");
}

TEST(UserManagerTest, RegistrationAppendsIndentedAsciiRecords) {
    WorkDir dir;
    UserManager users;
    {
        ConsoleCapture console;
        ASSERT_TRUE(users.register_user("alice", "pw"));
        EXPECT_EQ(console.lines(), (Lines{kRegisterIntro, kRegistered}));
    }
    EXPECT_EQ(read_bytes("users.json"), one_user_file("alice", "null"));

    // An empty organisation id is the local registry too, recorded as none.
    ASSERT_TRUE(users.register_user("太郎", "pw", std::string()));
    ASSERT_TRUE(users.register_user("\xF0\x9F\x98\x80", "pw"));
    const std::string pw = kPwHash;
    EXPECT_EQ(read_bytes("users.json"),
              "{\n"
              "    \"alice\": {\n"
              "        \"username\": \"alice\",\n"
              "        \"password\": \"" +
                  pw +
                  "\",\n"
                  "        \"organization_id\": null\n"
                  "    },\n"
                  "    \"\\u592a\\u90ce\": {\n"
                  "        \"username\": \"\\u592a\\u90ce\",\n"
                  "        \"password\": \"" +
                  pw +
                  "\",\n"
                  "        \"organization_id\": null\n"
                  "    },\n"
                  "    \"\\ud83d\\ude00\": {\n"
                  "        \"username\": \"\\ud83d\\ude00\",\n"
                  "        \"password\": \"" +
                  pw +
                  "\",\n"
                  "        \"organization_id\": null\n"
                  "    }\n"
                  "}");

    ConsoleCapture console;
    EXPECT_TRUE(users.login_user("太郎", "pw"));
    EXPECT_TRUE(users.login_user("\xF0\x9F\x98\x80", "pw"));
    EXPECT_EQ(console.lines(),
              (Lines{kLoginIntro, "ローカルログイン成功", kLoginIntro, "ローカルログイン成功"}));
}

TEST(UserManagerTest, NamesAreComparedExactly) {
    WorkDir dir;
    UserManager users;
    ASSERT_TRUE(users.register_user("alice", "pw"));
    for (const char* other : {"Alice", " alice", "alice ", ""})
        EXPECT_TRUE(users.register_user(other, "")) << "[" << other << "]";
    const std::string before = read_bytes("users.json");

    ConsoleCapture console;
    EXPECT_FALSE(users.register_user("alice", "other"));
    EXPECT_EQ(console.lines(),
              (Lines{kRegisterIntro, "ローカルに同じユーザー名が既に存在します。"}));
    EXPECT_EQ(read_bytes("users.json"), before);

    console.clear();
    EXPECT_TRUE(users.login_user("", ""));
    EXPECT_FALSE(users.login_user("ALICE", "pw"));
    EXPECT_EQ(console.lines(), (Lines{kLoginIntro, "ローカルログイン成功", kLoginIntro,
                                      "ユーザーがローカルに存在しません"}));
}

TEST(UserManagerTest, LocalLoginOutcomes) {
    const std::string alice = one_user_file("alice", "\"org-7\"");
    struct Case {
        const char* name;
        std::optional<std::string> file;
        const char* username;
        const char* password;
        bool result;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"right password (organisation id ignored)", alice, "alice", "pw", true,
         "ローカルログイン成功"},
        {"wrong password", alice, "alice", "PW", false, "ローカルのパスワードが間違っています"},
        {"unknown user", alice, "bob", "pw", false, "ユーザーがローカルに存在しません"},
        {"no file", std::nullopt, "alice", "pw", false, "ローカルのユーザーデータが存在しません"},
        {"not JSON", std::string("{\"alice\": "), "alice", "pw", false,
         "ローカルのユーザーデータが存在しません"},
        {"a NUL and more after the JSON", alice + std::string("\0{}", 3), "alice", "pw", false,
         "ローカルのユーザーデータが存在しません"},
        {"not a map", std::string("[1, 2]"), "alice", "pw", false,
         "ローカルのユーザーデータが存在しません"},
        {"record without password", std::string("{\"alice\": {\"username\": \"alice\"}}"), "alice",
         "pw", false,
         "ローカルログイン中にエラーが発生しました: ユーザー alice のパスワードがありません"},
        // A stored value that is not a hash is a wrong password; only alice's record counts.
        {"password not a string",
         std::string("{\"alice\": {\"password\": 5}, \"bob\": {\"username\": \"bob\"}}"), "alice",
         "pw", false, "ローカルのパスワードが間違っています"},
        {"password null", std::string("{\"alice\": {\"password\": null}}"), "alice", "pw", false,
         "ローカルのパスワードが間違っています"},
        {"record not an object", std::string("{\"alice\": \"x\"}"), "alice", "pw", false,
         "ローカルログイン中にエラーが発生しました: ユーザー alice のパスワードがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkDir dir;
        if (c.file) write_bytes("users.json", *c.file);
        UserManager users;
        ConsoleCapture console;
        EXPECT_EQ(users.login_user(c.username, c.password), c.result);
        EXPECT_EQ(console.lines(), (Lines{kLoginIntro, c.message}));
        if (c.file) {
            EXPECT_EQ(read_bytes("users.json"), *c.file);
        }
    }
}

TEST(UserManagerTest, RegistrationNeverWritesOverAnUnreadableUserFile) {
    struct Case {
        std::string content;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"{\"alice\": {\"username\": \"alice\"", "users.json は有効なJSONではありません"},
        {"", "users.json は有効なJSONではありません"},
        {one_user_file("alice", "null") + std::string("\0\n}", 3),
         "users.json は有効なJSONではありません"},
        {"[\"alice\"]", "users.json の内容がユーザーの一覧ではありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        WorkDir dir;
        write_bytes("users.json", c.content);
        UserManager users;
        ConsoleCapture console;
        EXPECT_FALSE(users.register_user("bob", "pw"));
        EXPECT_EQ(console.lines(),
                  (Lines{kRegisterIntro,
                         std::string("ローカル登録中にエラーが発生しました: ") + c.message}));
        EXPECT_EQ(read_bytes("users.json"), c.content);
    }
}

TEST(UserManagerTest, RegistrationFailureIsReportedNotThrown) {
    WorkDir dir;
    ASSERT_EQ(mkdir("users.json", 0755), 0);
    UserManager users;
    ConsoleCapture console;
    EXPECT_FALSE(users.register_user("bob", "pw"));
    const Lines lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], kRegisterIntro);
    EXPECT_EQ(lines[1].rfind("ローカル登録中にエラーが発生しました: ", 0), 0u) << lines[1];
}

TEST(UserManagerTest, ConcurrentChangesAreNotLost) {
    WorkDir dir;
    UserManager users;
    constexpr int kThreads = 6;
    constexpr int kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&users, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "u" + std::to_string(t) + "_" + std::to_string(i);
                users.register_user(name, "pw");
                users.log_action("shared", "register", name);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const Json map = Json::parse(read_bytes("users.json"));
    EXPECT_EQ(map.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(users.get_logs("shared").size(), static_cast<size_t>(kThreads * kEach));
}

// Runs work(0) .. work(count - 1) in that many child processes released at the same moment, as
// copies of the program started together; true when every one returned true.
bool in_processes(int count, const std::function<bool(int)>& work) {
    int start[2];
    if (::pipe(start) != 0) return false;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            char go;
            (void)!::read(start[0], &go, 1);  // returns once the parent closes its end
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, STDOUT_FILENO);
            bool done = false;
            try {
                done = work(i);
            } catch (const std::exception&) {
            }
            std::cout.flush();
            ::_exit(done ? 0 : 1);
        }
        if (pid > 0) children.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]);
    bool all = children.size() == static_cast<size_t>(count);
    for (const pid_t child : children) {
        int status = 0;
        all = ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
              WEXITSTATUS(status) == 0 && all;
    }
    return all;
}

TEST(UserManagerTest, TwoProgramsChangingTheFilesAtOnceLoseNothing) {
    WorkDir dir;
    constexpr int kEach = 100;
    ASSERT_TRUE(in_processes(2, [](int program) {
        UserManager users;
        bool all = true;
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "p" + std::to_string(program) + "_" + std::to_string(i);
            all = users.register_user(name, "pw") && all;
            users.log_action("shared", "register", name);
        }
        return all;
    }));

    const Json map = Json::parse(read_bytes("users.json"));
    EXPECT_EQ(map.size(), 2u * kEach);
    EXPECT_EQ(UserManager().get_logs("shared").size(), 2u * kEach);
}

TEST(UserManagerTest, AccountFilesAndTheirLocksAreTheOwnersAlone) {
    WorkDir dir;
    const mode_t previous = ::umask(0);
    UserManager users;
    EXPECT_TRUE(users.register_user("alice", "pw"));
    users.log_action("alice", "login", "");
    ::umask(previous);
    for (const char* name :
         {"users.json", "users.json.lock", "user_logs.json", "user_logs.json.lock"}) {
        struct stat info {};
        ASSERT_EQ(::stat(name, &info), 0) << name;
        EXPECT_EQ(info.st_mode & 07777, 0600u) << name;
    }
}

TEST(UserManagerTest, AFileHeldByAnotherProgramFailsTheChangeAfterFiveSeconds) {
    WorkDir dir;
    write_bytes("users.json", one_user_file("alice", "null"));
    const Result<FileLock> other = FileLock::acquire("users.json");  // another program mid-change
    ASSERT_TRUE(other);
    UserManager users;
    ConsoleCapture console;
    EXPECT_FALSE(users.register_user("bob", "pw"));
    EXPECT_EQ(console.lines(),
              (Lines{kRegisterIntro,
                     "ローカル登録中にエラーが発生しました: users.json は別のプログラムが使用中です"
                     "（ロック users.json.lock を取得できませんでした）"}));
    EXPECT_EQ(read_bytes("users.json"), one_user_file("alice", "null"));
}

// The log with every timestamp replaced by a marker, after checking the timestamps' form.
std::string with_stamps_masked(const std::string& log) {
    static const std::regex stamp("\"timestamp\": \"([^\"]*)\"");
    static const std::regex form("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
    for (std::sregex_iterator it(log.begin(), log.end(), stamp), end; it != end; ++it)
        EXPECT_TRUE(std::regex_match((*it)[1].str(), form)) << (*it)[1];
    return std::regex_replace(log, stamp, "\"timestamp\": \"T\"");
}

TEST(UserManagerTest, ActionLogAppendsPerUserInOrder) {
    WorkDir dir;
    UserManager users;
    EXPECT_EQ(users.get_logs("alice"), Json::array());

    users.log_action("alice", "login", "");
    users.log_action("bob", "追加", "りんご");
    users.log_action("alice", "delete", "id 3");

    EXPECT_EQ(with_stamps_masked(read_bytes("user_logs.json")),
              "{\n"
              "    \"alice\": [\n"
              "        {\n"
              "            \"timestamp\": \"T\",\n"
              "            \"action\": \"login\",\n"
              "            \"details\": \"\"\n"
              "        },\n"
              "        {\n"
              "            \"timestamp\": \"T\",\n"
              "            \"action\": \"delete\",\n"
              "            \"details\": \"id 3\"\n"
              "        }\n"
              "    ],\n"
              "    \"bob\": [\n"
              "        {\n"
              "            \"timestamp\": \"T\",\n"
              "            \"action\": \"\\u8ffd\\u52a0\",\n"
              "            \"details\": \"\\u308a\\u3093\\u3054\"\n"
              "        }\n"
              "    ]\n"
              "}");

    const Json alice = users.get_logs("alice");
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice[0]["action"], "login");
    EXPECT_EQ(alice[1]["details"], "id 3");
    EXPECT_EQ(users.get_logs("bob")[0]["details"], "りんご");
    EXPECT_EQ(users.get_logs("carol"), Json::array());
}

// What the program does not use is written back as it was: integers beyond 64 bits and lone
// surrogate escapes, in any member.
TEST(UserManagerTest, ChangesKeepWhatTheProgramDoesNotUse) {
    const std::string pw = kPwHash;
    const struct {
        std::string file;
        std::string before;
        std::function<void(UserManager&)> change;
        std::string after;
    } cases[] = {
        {"users.json",
         R"({"old": {"username": "old", "password": "x", "organization_id": null,)"
         R"( "since": 100000000000000000000, "ids": [18446744073709551616, -99999999999999999999],)"
         R"( "note": "\udc00 and \uD800"}, "\udfff": {"username": "\udfff"}})",
         [](UserManager& users) { EXPECT_TRUE(users.register_user("amy", "pw")); },
         "{\n"
         "    \"old\": {\n"
         "        \"username\": \"old\",\n"
         "        \"password\": \"x\",\n"
         "        \"organization_id\": null,\n"
         "        \"since\": 100000000000000000000,\n"
         "        \"ids\": [\n"
         "            18446744073709551616,\n"
         "            -99999999999999999999\n"
         "        ],\n"
         "        \"note\": \"\\udc00 and \\ud800\"\n"
         "    },\n"
         "    \"\\udfff\": {\n"
         "        \"username\": \"\\udfff\"\n"
         "    },\n"
         "    \"amy\": {\n"
         "        \"username\": \"amy\",\n"
         "        \"password\": \"" +
             pw +
             "\",\n"
             "        \"organization_id\": null\n"
             "    }\n"
             "}"},
        {"user_logs.json",
         R"({"old": [{"timestamp": "2024-03-05 14:07:09", "action": "\ud83d", "details": "",)"
         R"( "n": 123456789012345678901234567890}]})",
         [](UserManager& users) { users.log_action("old", "login", "x"); },
         "{\n"
         "    \"old\": [\n"
         "        {\n"
         "            \"timestamp\": \"T\",\n"
         "            \"action\": \"\\ud83d\",\n"
         "            \"details\": \"\",\n"
         "            \"n\": 123456789012345678901234567890\n"
         "        },\n"
         "        {\n"
         "            \"timestamp\": \"T\",\n"
         "            \"action\": \"login\",\n"
         "            \"details\": \"x\"\n"
         "        }\n"
         "    ]\n"
         "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WorkDir dir;
        write_bytes(c.file, c.before);
        UserManager users;
        ConsoleCapture console;
        c.change(users);
        EXPECT_EQ(with_stamps_masked(read_bytes(c.file)), c.after);
    }
}

TEST(UserManagerTest, InvalidActionLogIsReadAsEmptyAndNeverOverwritten) {
    WorkDir dir;
    const std::string broken = "{\"alice\": [";
    write_bytes("user_logs.json", broken);
    UserManager users;
    EXPECT_EQ(users.get_logs("alice"), Json::array());
    EXPECT_THROW(users.log_action("alice", "login", ""), std::exception);
    EXPECT_EQ(read_bytes("user_logs.json"), broken);
}

}  // namespace
