#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/accounts/user_manager.h"
#include "support/core/client_certificate_files.h"
#include "support/core/console_capture.h"
#include "support/core/server_process.h"
#include "support/core/test_https_server.h"
#include "support/core/work_dir.h"

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

const std::string kConnectionError = "サーバー接続エラー";
const std::string kLoginConnectionError = "サーバー接続エラー: お使いの環境からは操作できません。";
const std::string kInvalid = "サーバーのユーザーデータが不正です";

std::string record(const std::string& name, const std::string& password,
                   const std::string& organization) {
    return "{\"username\": \"" + name + "\", \"password\": \"" +
           UserManager::hash_password(password) + "\", \"organization_id\": " + organization + "}";
}

class UserManagerServerTest : public ::testing::Test {
  protected:
    void serve_document(const std::string& body, int status = 200) {
        server_.answer("GET", "/inventory/users.json", {status, body, {}});
    }
    void answer_post(const std::string& body, int status = 200) {
        server_.answer("POST", "/inventory/users.json", {status, body, {}});
    }
    size_t posts() const {
        size_t count = 0;
        for (const auto& request : server_.requests()) count += request.method == "POST";
        return count;
    }

    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestHttpsServer server_{certs_};
    UserManager users_{server_.url("/inventory/"), OrgClient(certs_.ca_file)};
};

TEST_F(UserManagerServerTest, RegistrationAppendsTheRecordAndPostsTheWholeMap) {
    const std::string existing = "{\"bob\": " + record("bob", "pw", "\"\\u7d44\"") + "}";
    serve_document(existing);
    answer_post("{\"success\": true}");
    ConsoleCapture console;

    EXPECT_TRUE(users_.register_user("猫", "secret", std::string("組織 &x")));

    EXPECT_EQ(console.lines(), Lines{"サーバーへのユーザー登録成功"});
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/inventory/users.json");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/inventory/users.json");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body,
              "{\"bob\": " + record("bob", "pw", "\"\\u7d44\"") +
                  ", \"\\u732b\": " + record("\\u732b", "secret", "\"\\u7d44\\u7e54 &x\"") + "}");
    EXPECT_FALSE(file_exists("users.json"));
}

TEST_F(UserManagerServerTest, ExistingNameIsRefusedWithoutAPost) {
    serve_document("{\"bob\": " + record("bob", "pw", "null") + "}");
    answer_post("{\"success\": true}");
    ConsoleCapture console;

    EXPECT_FALSE(users_.register_user("bob", "other", std::string("org")));

    EXPECT_EQ(console.lines(), Lines{"サーバーに同じユーザー名が既に存在します"});
    EXPECT_EQ(posts(), 0u);
}

TEST_F(UserManagerServerTest, RegistrationAnswers) {
    struct Case {
        int status;
        std::string body;
        bool registered;
        Lines lines;
    };
    const std::string refused = "サーバーへの登録に失敗しました:お使いの環境からは操作できません。";
    const Case cases[] = {
        {200, "{\"success\": 1}", true, {"サーバーへのユーザー登録成功"}},
        {201, "{\"success\": \"yes\"}", true, {"サーバーへのユーザー登録成功"}},
        {200, "{\"success\": false}", false, {refused}},
        {200, "{}", false, {refused}},
        {200, "{\"success\": 0}", false, {refused}},
        {200, "{\"success\": \"\"}", false, {refused}},
        {200, "{\"success\": []}", false, {refused}},
        {200, "{\"success\": {}}", false, {refused}},
        {200, "{\"success\": null}", false, {refused}},
        {200, "", false, {kConnectionError}},
        {200, "<html>ok</html>", false, {kConnectionError}},
        {403,
         "{\"success\": true}",
         false,
         {kConnectionError, "この端末の証明書では組織 org を操作できません"}},
        {413,
         "{\"error\": \"too large\"}",
         false,
         {kConnectionError, "サーバーのユーザーデータが大きすぎます（上限 16 MiB）"}},
        {500, "{\"success\": true}", false, {kConnectionError}},
        {200, "[true]", false, {kInvalid}},
        {200, "\"success\"", false, {kInvalid}},
    };
    serve_document("{}");
    for (const Case& c : cases) {
        answer_post(c.body, c.status);
        ConsoleCapture console;
        EXPECT_EQ(users_.register_user("amy", "pw", std::string("org")), c.registered)
            << c.status << " " << c.body;
        EXPECT_EQ(console.lines(), c.lines) << c.status << " " << c.body;
    }
}

TEST_F(UserManagerServerTest, DocumentThatCannotBeReadStopsBothOperations) {
    struct Case {
        int status;
        std::string body;
        std::string register_line;
        std::string login_line;
    };
    const Case cases[] = {
        {404, "{}", kConnectionError, kLoginConnectionError},
        {503, "{}", kConnectionError, kLoginConnectionError},
        {200, "not json", kConnectionError, kLoginConnectionError},
        {200, "", kConnectionError, kLoginConnectionError},
        {200, "[]", kInvalid, kInvalid},
        {200, "null", kInvalid, kInvalid},
        {200, "{\"amy\": \"x\"}", kInvalid, kInvalid},
        {200, "{\"zed\": 1, \"amy\": {}}", kInvalid, kInvalid},
        // Every value as written must be a record, also one a later one of its name replaces.
        {200, "{\"amy\": [], \"amy\": {}}", kInvalid, kInvalid},
        {200, "{\"amy\": {}, \"zed\": {}}\0{\"x\": 1}"s, kConnectionError, kLoginConnectionError},
        {200, "{\"amy\": [1, 2}", kConnectionError, kLoginConnectionError},
    };
    answer_post("{\"success\": true}");
    for (const Case& c : cases) {
        serve_document(c.body, c.status);
        ConsoleCapture console;
        EXPECT_FALSE(users_.register_user("amy", "pw", std::string("org")));
        EXPECT_FALSE(users_.login_user("amy", "pw", std::string("org")));
        EXPECT_EQ(console.lines(), (Lines{c.register_line, c.login_line}))
            << c.status << " " << c.body;
    }
    EXPECT_EQ(posts(), 0u);
}

TEST_F(UserManagerServerTest, LoginChecksExistenceThenOrganisationThenPassword) {
    serve_document("{\"amy\": " + record("amy", "pw", "\"\\u7d44\\u7e54\"") +
                   ", \"ben\": " + record("ben", "pw", "null") +
                   ", \"cat\": {\"username\": \"cat\", \"password\": \"x\"}" +
                   ", \"dan\": " + record("dan", "pw", "7") +
                   ", \"eve\": {\"username\": \"eve\", \"organization_id\": \"\\u7d44\\u7e54\"}" +
                   ", \"fay\": " + record("fay", "pw", "\"\\u7d44\\u7e54 \"") +
                   ", \"gus\": {\"username\": \"gus\", \"password\": [\"pw\"], "
                   "\"organization_id\": \"\\u7d44\\u7e54\"}" +
                   ", \"hal\": " + record("hal", "old", "\"\\u7d44\\u7e54\"") +
                   ", \"hal\": " + record("hal", "pw", "\"\\u7d44\\u7e54\"") + "}");
    struct Case {
        std::string name;
        std::string password;
        bool logged_in;
        std::string line;
    };
    const std::string mismatch = "組織IDが一致しません";
    const Case cases[] = {
        {"amy", "pw", true, "サーバーログイン成功"},
        {"amy", "PW", false, "サーバーのパスワードが間違っています"},
        {"Amy", "pw", false, "ユーザーがサーバーに存在しません"},
        {"ben", "pw", false, mismatch},
        {"cat", "wrong", false, mismatch},
        {"dan", "pw", false, mismatch},
        {"fay", "pw", false, mismatch},
        {"eve", "pw", false, kInvalid},
        // A stored value that is not a hash matches no password.
        {"gus", "pw", false, "サーバーのパスワードが間違っています"},
        // A name given twice: the last record counts.
        {"hal", "pw", true, "サーバーログイン成功"},
        {"hal", "old", false, "サーバーのパスワードが間違っています"},
    };
    for (const Case& c : cases) {
        ConsoleCapture console;
        EXPECT_EQ(users_.login_user(c.name, c.password, std::string("組織")), c.logged_in)
            << c.name;
        EXPECT_EQ(console.lines(), Lines{c.line}) << c.name;
    }
}

// The document goes back as the compact text of what was read, with the new record last:
// every member, also those the program does not use, as it was.
TEST_F(UserManagerServerTest, RegistrationPostsEveryMemberAsItWas) {
    const std::string amy = ", \"amy\": " + record("amy", "pw", "\"org\"") + "}";
    std::string many;
    for (int i = 0; i < 9; ++i)
        many += "\"m" + std::to_string(i) + "\": {\"n\": " + std::to_string(i) + "}, ";
    const struct {
        std::string document;
        std::string posted;  // "" when nothing is posted
        std::string line;
    } cases[] = {
        {R"({"bob": {"username": "bob", "since": 100000000000000000000,)"
         R"( "ids": [-123456789012345678901234567890, 1.5e300], "note": "\udc00\uD800x"}})",
         R"({"bob": {"username": "bob", "since": 100000000000000000000,)"
         R"( "ids": [-123456789012345678901234567890, 1.5e+300], "note": "\udc00\ud800x"})" +
             amy,
         "サーバーへのユーザー登録成功"},
        {"{}", "{\"amy\": " + record("amy", "pw", "\"org\"") + "}", "サーバーへのユーザー登録成功"},
        // Any layout comes back compact and in ASCII.
        {"\xEF\xBB\xBF{\n  \"\xe7\x8c\xab\" :{\"a\":[ ],\"b\":{ }}\r\n}\n",
         "{\"\\u732b\": {\"a\": [], \"b\": {}}" + amy, "サーバーへのユーザー登録成功"},
        // A name given twice keeps its first place and its last value, at any depth, past the
        // handful of names compared one by one too.
        {"{" + many + R"("q\"\\": {"x": 1, "x": 2}, "m3": {"n": "again"}, "m0": {}})",
         R"({"m0": {}, "m1": {"n": 1}, "m2": {"n": 2}, "m3": {"n": "again"}, "m4": {"n": 4},)"
         R"( "m5": {"n": 5}, "m6": {"n": 6}, "m7": {"n": 7}, "m8": {"n": 8}, "q\"\\": {"x": 2})" +
             amy,
         "サーバーへのユーザー登録成功"},
        // A number JSON cannot hold is refused, unless a later record of its name replaces it.
        {R"({"bob": {"p": 1e400}})", "", kInvalid},
        {R"({"bob": {"p": 1e400}, "cat": {}, "bob": {"p": 1}})",
         R"({"bob": {"p": 1}, "cat": {})" + amy, "サーバーへのユーザー登録成功"},
    };
    answer_post("{\"success\": true}");
    for (const auto& c : cases) {
        serve_document(c.document);
        server_.clear_requests();
        ConsoleCapture console;
        EXPECT_EQ(users_.register_user("amy", "pw", std::string("org")), c.posted != "")
            << c.document;
        EXPECT_EQ(console.lines(), Lines{c.line}) << c.document;
        const auto requests = server_.requests();
        if (c.posted.empty()) {
            EXPECT_EQ(posts(), 0u) << c.document;
        } else {
            ASSERT_EQ(requests.size(), 2u) << c.document;
            EXPECT_EQ(requests[1].body, c.posted) << c.document;
        }
    }
}

// The client certificate and the password hashes go only to the server that was called.
TEST_F(UserManagerServerTest, ARedirectToAnotherOriginSendsNothingThere) {
    TestHttpsServer other{certs_};
    const std::string elsewhere[] = {
        "https://localhost:" + std::to_string(server_.port()) + "/inventory/users.json",
        other.url("/inventory/users.json"),
    };
    other.answer("GET", "/inventory/users.json", {200, "{}", {}});
    other.answer("POST", "/inventory/users.json", {200, "{\"success\": true}", {}});
    for (const std::string& location : elsewhere) {
        for (const char* redirected : {"POST", "GET"}) {
            SCOPED_TRACE(location + " " + redirected);
            serve_document("{}");
            answer_post("{\"success\": true}");
            server_.answer(redirected, "/inventory/users.json",
                           {307, "", {{"Location", location}}});
            server_.clear_requests();
            ConsoleCapture console;
            EXPECT_FALSE(users_.register_user("amy", "pw", std::string("org")));
            EXPECT_FALSE(users_.login_user("amy", "pw", std::string("org")));
            const bool post = redirected == std::string("POST");
            EXPECT_EQ(console.lines(),
                      (Lines{kConnectionError,
                             post ? "ユーザーがサーバーに存在しません" : kLoginConnectionError}));
            EXPECT_EQ(server_.requests().size(), post ? 3u : 2u);
        }
    }
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(UserManagerServerTest, AnAnswerTooLargeToKeepIsNamedAfterTheLine) {
    OrgClientOptions options;
    options.ca_file = certs_.ca_file;
    options.max_answer_bytes = 64;
    UserManager bounded(server_.url("/inventory/"), OrgClient(options));
    serve_document("{\"bob\": " + record("bob", "pw", "\"org\"") + "}");
    const std::string too_large = "サーバーの応答が大きすぎます（上限 512 MiB）";
    ConsoleCapture console;

    EXPECT_FALSE(bounded.register_user("amy", "pw", std::string("org")));
    EXPECT_FALSE(bounded.login_user("bob", "pw", std::string("org")));

    EXPECT_EQ(console.lines(),
              (Lines{kConnectionError, too_large, kLoginConnectionError, too_large}));
    EXPECT_EQ(posts(), 0u);
}

TEST_F(UserManagerServerTest, ARefusedOrganisationIsNamedAfterTheLine) {
    serve_document("{\"error\": \"forbidden\"}", 403);
    ConsoleCapture console;
    EXPECT_FALSE(users_.login_user("bob", "pw", std::string("組織B")));
    EXPECT_EQ(console.lines(),
              (Lines{kLoginConnectionError, "この端末の証明書では組織 組織B を操作できません"}));
}

// Against a server that asks for client certificates of one CA.
class UserManagerCertificateTest : public ::testing::Test {
  protected:
    UserManager users() const {
        OrgClientOptions options;
        options.ca_file = certs_.ca_file;
        options.certificate_dir = folder_;
        return UserManager(server_.url("/inventory/"), OrgClient(options));
    }

    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestClientCa ca_{dir_.file("ca")};
    std::string folder_ = dir_.file("config/inventory");
    TestHttpsServer server_{certs_, {ca_.ca_file(), {}, false}};
};

TEST_F(UserManagerCertificateTest, WithoutOneBothOperationsSayWhereItGoes) {
    ConsoleCapture console;
    EXPECT_FALSE(users().register_user("amy", "pw", std::string("A")));
    EXPECT_FALSE(users().login_user("amy", "pw", std::string("A")));
    const std::string missing = "クライアント証明書がありません: " + folder_ +
                                " に client.crt と client.key を置いてください";
    EXPECT_EQ(console.lines(), (Lines{kConnectionError, missing, kLoginConnectionError, missing}));
}

TEST_F(UserManagerCertificateTest, ALoginForAnotherOrganisationIsNamedBeforeTheCall) {
    install_client_certificate(ca_.issue("shop", client_subject({"A", "組織B"})), folder_);
    server_.answer("GET", "/inventory/users.json",
                   {200, "{\"amy\": " + record("amy", "pw", "\"A\"") + "}", {}});
    ConsoleCapture console;

    EXPECT_FALSE(users().login_user("carl", "pw", std::string("C")));
    EXPECT_TRUE(users().login_user("amy", "pw", std::string("A")));
    // The check of the user's own record still follows the line.
    EXPECT_FALSE(users().login_user("amy", "pw", std::string("組織")));

    EXPECT_EQ(console.lines(),
              (Lines{"この端末の証明書は組織 C のものではありません（証明書の組織: A、組織B）",
                     "ユーザーがサーバーに存在しません", "サーバーログイン成功",
                     "この端末の証明書は組織 組織 のものではありません（証明書の組織: A、組織B）",
                     "組織IDが一致しません"}));
    EXPECT_EQ(server_.requests().size(), 3u);
}

TEST(UserManagerServerTransport, UnreachableServer) {
    WorkDir dir;
    UserManager users("https://127.0.0.1:" + std::to_string(unused_port()) + "/inventory",
                      OrgClient());
    ConsoleCapture console;

    EXPECT_FALSE(users.register_user("amy", "pw", std::string("org")));
    EXPECT_FALSE(users.login_user("amy", "pw", std::string("org")));

    EXPECT_EQ(console.lines(), (Lines{kConnectionError, kLoginConnectionError}));
}

class UserManagerRealServerTest : public ::testing::Test {
  protected:
    UserManager client() const {
        return UserManager(server_.base_url(), OrgClient(server_.ca_file()));
    }

    WorkDir dir_;
    ServerProcess server_;
};

TEST_F(UserManagerRealServerTest, RegisterThenLogInOnlyWithTheSameOrganisation) {
    UserManager users = client();
    ConsoleCapture console;

    EXPECT_TRUE(users.register_user("山田", "pw", std::string("組織 A&B")));
    EXPECT_FALSE(users.register_user("山田", "other", std::string("組織 A&B")));
    EXPECT_TRUE(client().login_user("山田", "pw", std::string("組織 A&B")));
    EXPECT_FALSE(users.login_user("山田", "pw", std::string("組織 A")));
    EXPECT_FALSE(users.login_user("山田", "PW", std::string("組織 A&B")));
    EXPECT_FALSE(users.login_user("田中", "pw", std::string("組織 A&B")));

    EXPECT_EQ(console.lines(),
              (Lines{"サーバーへのユーザー登録成功", "サーバーに同じユーザー名が既に存在します",
                     "サーバーログイン成功", "組織IDが一致しません",
                     "サーバーのパスワードが間違っています", "ユーザーがサーバーに存在しません"}));
    EXPECT_FALSE(file_exists("users.json"));
}

TEST_F(UserManagerRealServerTest, ClientsRegisteringAtTheSameMomentAreAllKept) {
    const int rounds = 5;
    for (int round = 0; round < rounds; ++round) {
        std::promise<void> start;
        std::shared_future<void> go = start.get_future().share();
        auto register_one = [&](const std::string& name) {
            UserManager users = client();
            go.wait();
            return users.register_user(name, "pw", std::string("org"));
        };
        const std::string first = "a" + std::to_string(round);
        const std::string second = "b" + std::to_string(round);
        auto one = std::async(std::launch::async, register_one, first);
        auto two = std::async(std::launch::async, register_one, second);
        start.set_value();
        EXPECT_TRUE(one.get()) << first;
        EXPECT_TRUE(two.get()) << second;
    }
    UserManager users = client();
    for (int round = 0; round < rounds; ++round)
        for (const char* prefix : {"a", "b"})
            EXPECT_TRUE(users.login_user(prefix + std::to_string(round), "pw", std::string("org")))
                << prefix << round;
}

}  // namespace
