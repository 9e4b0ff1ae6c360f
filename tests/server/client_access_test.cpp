#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <regex>

#include "core/org/org_client.h"
#include "server/https_exchange.h"
#include "support/core/server_process.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"
#include "support/server/store_engines.h"

namespace {

using Certificate = TestClientCa::Certificate;

const std::string hash_a(64, 'a');
const std::string hash_b(64, 'b');
const std::string hash_c(64, 'c');
const std::string hash_d(64, 'd');
const std::string hash_e(64, 'e');

// The seeded accounts as the server writes them: alice and dave of 本店, bob of 支店, carol of
// no organisation, eve of "本店 " (another organisation, one space longer).
const std::string alice = R"("alice": {"username": "alice", "password": ")" + hash_a +
                          R"(", "organization_id": "\u672c\u5e97"})";
const std::string bob = R"("bob": {"username": "bob", "password": ")" + hash_b +
                        R"(", "organization_id": "\u652f\u5e97"})";
const std::string carol =
    R"("carol": {"username": "carol", "password": ")" + hash_c + R"(", "organization_id": null})";
const std::string dave = R"("dave": {"username": "dave", "password": ")" + hash_d +
                         R"(", "organization_id": "\u672c\u5e97"})";
const std::string eve = R"("eve": {"username": "eve", "password": ")" + hash_e +
                        R"(", "organization_id": "\u672c\u5e97 "})";

const std::string refused_organisation =
    R"({"success": false, "error": "the client certificate does not act for this organisation"})";

TestClientCa::Subject subject(std::vector<std::string> organizations, std::string common_name,
                              bool client_auth = true) {
    TestClientCa::Subject subject;
    subject.organizations = std::move(organizations);
    subject.common_name = std::move(common_name);
    subject.client_auth = client_auth;
    return subject;
}

std::string items_target(const std::string& organization) {
    return "get_items?organization_id=" + OrgClient::query_value(organization);
}

std::string count_text(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return std::to_string(count);
}

// A server of two organisations, 本店 (A) and 支店 (B), seeded while it still asked for no
// certificate and then restarted with the client CA and its CRL; certificates of every kind. The
// rules sit above the store, so every case runs on both engines.
class ClientAccessTest : public ::testing::TestWithParam<Engine> {
  protected:
    void SetUp() override {
        // A line of its own; on PostgreSQL the connections made are logged around it.
        EXPECT_NE(("\n" + log_after_start(server_.log()))
                      .find("\nwarning: no --client-ca: anyone who can reach this server can read "
                            "and change every organisation's items and accounts; give "
                            "--client-ca FILE to admit only the certificates of your "
                            "organisations' CA\n"),
                  std::string::npos)
            << server_.log();
        for (const auto& [organization, item] :
             {std::pair<std::string, std::string>{"本店", R"("ペン", "quantity": 3, "price": 5.0)"},
              {"支店", R"("紙", "quantity": 7, "price": 1.5)"},
              {"本店", R"("糊", "quantity": 1, "price": 0.25)"}}) {
            const std::string body = R"({"organization_id": ")" + organization +
                                     R"(", "items": [{"name": )" + item +
                                     R"(, "organization_id": ")" + organization + R"("}]})";
            ASSERT_EQ(call(nullptr, "POST", "sync_items", body).body, R"({"success": true})");
        }
        ASSERT_EQ(call(nullptr, "POST", "users.json",
                       "{" + alice + ", " + bob + ", " + carol + ", " + dave + ", " + eve + "}")
                      .body,
                  R"({"success": true})");
        ca_.revoke(revoked_);
        ca_.write_crl(crl_file_);
        server_.restart(with_store({"--client-ca", ca_.ca_file(), "--client-crl", crl_file_}));
    }

    // The server's arguments: its store, then these.
    std::vector<std::string> with_store(std::vector<std::string> args) const {
        args.insert(args.begin(), store_.begin(), store_.end());
        return args;
    }
    ClientTls tls(const Certificate* certificate) const {
        if (certificate == nullptr) return {server_.ca_file(), {}, {}, {}};
        return {server_.ca_file(), certificate->cert_file, certificate->key_file, {}};
    }
    WireAnswer call(const Certificate* certificate, const std::string& method,
                    const std::string& target, const std::string& body = {}) const {
        return exchange(server_.port(), tls(certificate),
                        request_bytes(method, "/inventory/" + target, body));
    }
    // What organisation B has: its items and the accounts its own certificate sees.
    std::string state_of_b() const {
        return call(&b_, "GET", items_target("支店")).body + call(&b_, "GET", "users.json").body;
    }
    // Replaces the CRL file as an administrator would (write beside it, rename over), tells
    // the server with SIGHUP when asked to, and waits for the server to say it read the file.
    void replace_crl(const std::string& text, const std::string& logged, bool hangup) {
        const std::size_t from = server_.log().size();
        write_bytes(crl_file_ + ".new", text);
        std::filesystem::rename(crl_file_ + ".new", crl_file_);
        if (hangup) server_.send_signal(SIGHUP);
        ASSERT_TRUE(server_.wait_for_log(logged, from)) << server_.log().substr(from);
    }

    WorkDir dir_;
    TestClientCa ca_{dir_.file("ca")};
    TestClientCa foreign_ca_{dir_.file("foreign")};
    Certificate a_ = ca_.issue("a", subject({"本店"}, "register 1"));
    Certificate b_ = ca_.issue("b", subject({"支店"}, "b"));
    Certificate ab_ = ca_.issue("ab", subject({"本店", "支店"}, "head office"));
    Certificate no_organisation_ = ca_.issue("none", subject({}, "kiosk"));
    Certificate revoked_ = ca_.issue("revoked", subject({"本店"}, "stolen laptop"));
    Certificate foreign_ = foreign_ca_.issue("foreign", subject({"本店"}, "elsewhere"));
    Certificate server_auth_ = ca_.issue("server", subject({"本店"}, "web server", false));
    std::string crl_file_ = dir_.file("client.crl");
    std::vector<std::string> store_ = fresh_store_arguments(GetParam());
    ServerProcess server_{store_};
};

INSTANTIATE_TEST_SUITE_P(Engines, ClientAccessTest,
                         ::testing::Values(Engine::Sqlite, Engine::Postgres), engine_name);

// With the start-up check's own refused handshake these are five lines within a second, as many
// as the server logs in one; a sixth case would find its line held back.
TEST_P(ClientAccessTest, RefusedHandshakesTellWhyAndNoRequestIsRead) {
    const struct {
        const Certificate* certificate;
        std::string alert;
        std::string logged;
    } cases[] = {
        {nullptr, "tlsv13 alert certificate required", ": no client certificate\n"},
        {&revoked_, "sslv3 alert certificate revoked",
         ": certificate revoked (CN stolen%20laptop)\n"},
        {&foreign_, "tlsv1 alert unknown ca",
         ": certificate not issued by a client CA of this server (CN elsewhere)\n"},
        {&server_auth_, "sslv3 alert unsupported certificate",
         ": certificate not meant for client authentication (CN web%20server)\n"},
    };
    for (const auto& c : cases) {
        const std::size_t from = server_.log().size();
        EXPECT_EQ(handshake_refusal(server_.port(), tls(c.certificate)), c.alert);
        EXPECT_TRUE(server_.wait_for_log(c.logged, from)) << server_.log().substr(from);
        EXPECT_NE(server_.log().find("refused handshake from 127.0.0.1:", from), std::string::npos);
    }
    EXPECT_EQ(server_.log().find("GET /"), std::string::npos) << server_.log();
}

TEST_P(ClientAccessTest, EachCertificateSeesOnlyItsOwnOrganisations) {
    const std::string items_of_a =
        R"({"items": [{"id": 1, "name": "\u30da\u30f3", "quantity": 3, "price": 5.0, )"
        R"("organization_id": "\u672c\u5e97"}, {"id": 3, "name": "\u7cca", "quantity": 1, )"
        R"("price": 0.25, "organization_id": "\u672c\u5e97"}]})";
    const std::string items_of_b =
        R"({"items": [{"id": 2, "name": "\u7d19", "quantity": 7, "price": 1.5, )"
        R"("organization_id": "\u652f\u5e97"}]})";
    const struct {
        const Certificate* certificate;
        std::string target;
        int status;
        std::string body;
    } cases[] = {
        {&a_, items_target("本店"), 200, items_of_a},
        {&ab_, items_target("支店"), 200, items_of_b},
        {&a_, items_target("支店"), 403, refused_organisation},
        // The same answer for an organisation that has nothing, or that differs by a space.
        {&a_, items_target("nobody"), 403, refused_organisation},
        {&a_, items_target("本店 "), 403, refused_organisation},
        {&no_organisation_, items_target("本店"), 403, refused_organisation},
        {&a_, "users.json", 200, "{" + alice + ", " + dave + "}"},
        {&b_, "users.json", 200, "{" + bob + "}"},
        {&ab_, "users.json", 200, "{" + alice + ", " + bob + ", " + dave + "}"},
        {&no_organisation_, "users.json", 200, "{}"},
    };
    for (const auto& c : cases) {
        const WireAnswer answer = call(c.certificate, "GET", c.target);
        EXPECT_EQ(answer.status, c.status) << c.target;
        EXPECT_EQ(answer.body, c.body) << c.target;
    }
}

TEST_P(ClientAccessTest, AttemptsOnAnotherOrganisationChangeNothing) {
    const std::string before = state_of_b();
    const std::string add_to_b =
        R"({"name": "x", "quantity": 1, "price": 1.0, "organization_id": "支店"})";
    const auto sync = [](const std::string& organization, const std::string& record) {
        return R"({"organization_id": ")" + organization + R"(", "items": [)" + record + "]}";
    };
    const auto user = [](const std::string& name, const std::string& organization) {
        return R"({")" + name + R"(": {"username": ")" + name + R"(", "password": ")" + hash_a +
               R"(", "organization_id": )" + organization + "}}";
    };
    const struct {
        std::string what;
        const Certificate* certificate;
        std::string target;
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"add to B", &a_, "sync_items", sync("支店", add_to_b), 403, refused_organisation},
        {"update in B", &a_, "sync_items",
         sync("支店", R"({"id": 2, "name": "y", "quantity": 0, "price": 0.0})"), 403,
         refused_organisation},
        {"delete in B", &a_, "sync_items", sync("支店", R"({"id": 2})"), 403, refused_organisation},
        {"no O", &no_organisation_, "sync_items", sync("支店", R"({"id": 2})"), 403,
         refused_organisation},
        {"B's item named under A", &a_, "sync_items", sync("本店", R"({"id": 2})"), 200,
         R"({"success": false, "error": "item 2 is not an item of the organisation"})"},
        {"B's item added under A", &a_, "sync_items", sync("本店", add_to_b), 200,
         R"({"success": false, "error": "an added item must belong to the organisation"})"},
        {"B's account sent back", &a_, "users.json", "{" + bob + "}", 403, refused_organisation},
        {"new account of B", &a_, "users.json", user("frank", R"("支店")"), 403,
         refused_organisation},
        {"new account of none", &a_, "users.json", user("grace", "null"), 403,
         refused_organisation},
        // Names taken by accounts A cannot see: refused like any registration, naming no one.
        {"B's name", &a_, "users.json", user("bob", R"("本店")"), 200,
         R"({"success": false, "error": "user bob already exists with other values"})"},
        {"a name of none", &a_, "users.json", user("carol", R"("本店")"), 200,
         R"({"success": false, "error": "user carol already exists with other values"})"},
    };
    for (const auto& c : cases) {
        const WireAnswer answer = call(c.certificate, "POST", c.target, c.body);
        EXPECT_EQ(answer.status, c.status) << c.what;
        EXPECT_EQ(answer.body, c.answer) << c.what;
    }
    EXPECT_EQ(state_of_b(), before);

    // The whole document, as a server that checks nothing shows it.
    server_.restart(with_store({}));
    EXPECT_EQ(call(nullptr, "GET", "users.json").body,
              "{" + alice + ", " + bob + ", " + carol + ", " + dave + ", " + eve + "}");
}

TEST_P(ClientAccessTest, AnOrganisationWorksWithItsOwnItemsAndAccounts) {
    const std::string changes =
        R"({"organization_id": "本店", "items": [)"
        R"({"name": "消しゴム", "quantity": 4, "price": 0.5, "organization_id": "本店"}, )"
        R"({"id": 1, "name": "ペン", "quantity": 2, "price": 5.5}, {"id": 3}]})";
    EXPECT_EQ(call(&a_, "POST", "sync_items", changes).body, R"({"success": true})");
    EXPECT_EQ(call(&a_, "GET", items_target("本店")).body,
              R"({"items": [{"id": 1, "name": "\u30da\u30f3", "quantity": 2, "price": 5.5, )"
              R"("organization_id": "\u672c\u5e97"}, {"id": 4, "name": "\u6d88\u3057\u30b4)"
              R"(\u30e0", "quantity": 4, "price": 0.5, "organization_id": "\u672c\u5e97"}]})");

    // Registration as the program does it: the document it read, with the new member.
    const std::string hana = R"("hana": {"username": "hana", "password": ")" + hash_e +
                             R"(", "organization_id": "\u672c\u5e97"})";
    const std::string document = call(&a_, "GET", "users.json").body;
    EXPECT_EQ(
        call(&a_, "POST", "users.json", document.substr(0, document.size() - 1) + ", " + hana + "}")
            .body,
        R"({"success": true})");
    EXPECT_EQ(call(&a_, "GET", "users.json").body, "{" + alice + ", " + dave + ", " + hana + "}");

    // The request log names the machine.
    ASSERT_TRUE(server_.wait_for_log("GET /inventory/users.json 200"));
    const std::regex line(R"(GET /inventory/get_items 200 [0-9]+\.[0-9]{2}ms register%201\n)");
    EXPECT_TRUE(std::regex_search(server_.log(), line)) << server_.log();
}

TEST_P(ClientAccessTest, ReplacedCrlTakesEffectWhileTheServerRuns) {
    const Certificate lost = ca_.issue("lost", subject({"本店"}, "lost"));
    HttpsConnection lost_connection(server_.port(), tls(&lost));
    HttpsConnection kept_connection(server_.port(), tls(&a_));
    const std::string get = kept_alive(request_bytes("GET", "/inventory/" + items_target("本店")));
    ASSERT_EQ(lost_connection.send(get).status, 200);
    ASSERT_EQ(kept_connection.send(get).status, 200);

    // Noticed by itself, without a restart: the kept-alive connection of the revoked
    // certificate is refused and closed, new ones are refused, the other stays.
    ca_.revoke(lost);
    const std::string crl_file = dir_.file("fresh.crl");
    ca_.write_crl(crl_file);
    replace_crl(read_bytes(crl_file), "client CRL read from " + crl_file_ + ": 2 revoked\n", false);
    const WireAnswer refused = lost_connection.send(get);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body,
              R"({"success": false, "error": "the client certificate is no longer accepted"})");
    EXPECT_TRUE(lost_connection.closed_by_server());
    EXPECT_EQ(kept_connection.send(get).status, 200);
    EXPECT_EQ(handshake_refusal(server_.port(), tls(&lost)), "sslv3 alert certificate revoked");

    // Files that cannot be used leave the last good CRL in force. (SIGHUP from here on, so the
    // test need not wait for the server to look.)
    foreign_ca_.write_crl(dir_.file("foreign.crl"));
    const struct {
        std::string text;
        std::string logged;
    } unusable[] = {
        {"not a CRL\n", "client CRL not re-read, the previous one stays in force: " + crl_file_ +
                            " holds no PEM CRL\n"},
        {read_bytes(dir_.file("foreign.crl")),
         " in " + crl_file_ + " is not signed by a CA of the client CA file\n"},
    };
    for (const auto& c : unusable) {
        replace_crl(c.text, c.logged, true);
        EXPECT_EQ(handshake_refusal(server_.port(), tls(&lost)), "sslv3 alert certificate revoked");
        EXPECT_EQ(kept_connection.send(get).status, 200);
    }

    // An overdue CRL is still applied, with a warning.
    ca_.write_crl(crl_file, -1);
    replace_crl(read_bytes(crl_file), "client CRL read from " + crl_file_ + ": 2 revoked\n", true);
    EXPECT_TRUE(server_.wait_for_log(" in " + crl_file_ + " was due to be replaced by "));
    EXPECT_EQ(handshake_refusal(server_.port(), tls(&lost)), "sslv3 alert certificate revoked");
    EXPECT_EQ(handshake_refusal(server_.port(), tls(&a_)), "");

    // SIGHUP reads the CA file again too: a second CA added to it is trusted at once.
    write_bytes(ca_.ca_file(), read_bytes(ca_.ca_file()) + read_bytes(foreign_ca_.ca_file()));
    const std::size_t from = server_.log().size();
    server_.send_signal(SIGHUP);
    ASSERT_TRUE(server_.wait_for_log("client CAs read from " + ca_.ca_file() + ": 2\n", from));
    ASSERT_TRUE(server_.wait_for_log("client CRL read from", from));
    EXPECT_EQ(handshake_refusal(server_.port(), tls(&foreign_)), "");
    EXPECT_EQ(count_text(server_.log(), "not checked for revocation"), "1") << server_.log();
}

TEST(ClientAccessStartTest, StopsWhenTheClientCaOrCrlCannotBeUsed) {
    WorkDir dir;
    TestClientCa ca(dir.file("ca"));
    TestClientCa foreign(dir.file("foreign"));
    foreign.write_crl(dir.file("foreign.crl"));
    write_bytes(dir.file("junk.pem"), "junk\n");
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--client-ca", dir.file("missing.pem")},
         "inventory-server: cannot read " + dir.file("missing.pem") + ": "},
        {{"--client-ca", dir.file("junk.pem")},
         "inventory-server: " + dir.file("junk.pem") + " holds no PEM certificate\n"},
        {{"--client-ca", ca.ca_file(), "--client-crl", dir.file("foreign.crl")},
         " in " + dir.file("foreign.crl") + " is not signed by a CA of the client CA file\n"},
    };
    for (const auto& c : cases) {
        try {
            ServerProcess server(c.args);
            ADD_FAILURE() << "started with " << c.args[1];
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
}

}  // namespace
