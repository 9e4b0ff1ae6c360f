#include "core/org/client_certificate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/org/org_client.h"
#include "support/core/client_certificate_files.h"
#include "support/core/test_https_server.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Sets an environment variable for the scope, putting the old value back afterwards.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ClientCertificateTest : public ::testing::Test {
  protected:
    WorkDir dir_;
    TestClientCa ca_{dir_.file("ca")};
    std::string folder_ = dir_.file("config/inventory");
};

TEST(CertificateFolder, FollowsXdgConfigHomeOrTheHomeFolder) {
    ScopedEnv home("HOME", "/home/shop");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/srv/config/");
        EXPECT_EQ(default_certificate_dir(), "/srv/config/inventory");
    }
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", unusable);
        EXPECT_EQ(default_certificate_dir(), "/home/shop/.config/inventory")
            << (unusable ? unusable : "unset");
    }
    EXPECT_EQ(OrgClient().certificate_dir(), "/home/shop/.config/inventory");
}

TEST_F(ClientCertificateTest, NeitherFileMeansNoCertificate) {
    EXPECT_EQ(ClientCertificate::load(folder_).state(), ClientCertificate::State::Absent);
    fs::create_directories(folder_);
    EXPECT_EQ(ClientCertificate::load(folder_).state(), ClientCertificate::State::Absent);
}

TEST_F(ClientCertificateTest, AUsableCertificateTellsItsOrganisations) {
    install_client_certificate(ca_.issue("shop", client_subject({"組織Ａ", "B", "a b"}, "till 1")),
                               folder_);
    const ClientCertificate certificate = ClientCertificate::load(folder_);
    ASSERT_EQ(certificate.state(), ClientCertificate::State::Usable) << certificate.problem();
    EXPECT_EQ(certificate.organizations(), (Strings{"組織Ａ", "B", "a b"}));

    install_client_certificate(ca_.issue("none", client_subject({}, "till 2")), folder_);
    EXPECT_EQ(ClientCertificate::load(folder_).organizations(), Strings{});
}

TEST_F(ClientCertificateTest, FilesThatCannotBeUsedAreNamedWithTheReason) {
    TestClientCa::Subject with_passphrase = client_subject({"A"});
    with_passphrase.key_passphrase = "secret";
    const TestClientCa::Certificate shop = ca_.issue("shop", client_subject({"A"}));
    const TestClientCa::Certificate other = ca_.issue("other", client_subject({"A"}));
    const TestClientCa::Certificate locked = ca_.issue("locked", with_passphrase);
    const std::string crt = folder_ + "/client.crt";
    const std::string key = folder_ + "/client.key";
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string problem;  // exact, or the start of it when it ends in "（"
    };
    const Case cases[] = {
        {"certificate alone", [&] { fs::remove(key); },
         "クライアント証明書 " + key +
             " を使えません: ファイルがありません（client.crt と client.key は対で置きます）"},
        {"key alone", [&] { fs::remove(crt); },
         "クライアント証明書 " + crt +
             " を使えません: ファイルがありません（client.crt と client.key は対で置きます）"},
        {"key readable by others", [&] { ::chmod(key.c_str(), 0644); },
         "秘密鍵 " + key + " は他のユーザーも読めます。chmod 600 " + key + " を実行してください"},
        {"key readable by the group", [&] { ::chmod(key.c_str(), 0640); },
         "秘密鍵 " + key + " は他のユーザーも読めます。chmod 600 " + key + " を実行してください"},
        {"key of another certificate",
         [&] { fs::copy_file(other.key_file, key, fs::copy_options::overwrite_existing); },
         "クライアント証明書 " + key + " を使えません: 秘密鍵が証明書 " + crt +
             " と対になっていません（"},
        {"key with a passphrase",
         [&] { fs::copy_file(locked.key_file, key, fs::copy_options::overwrite_existing); },
         "クライアント証明書 " + key +
             " を使えません: "
             "秘密鍵にパスフレーズが掛かっています（パスフレーズのない鍵が必要です）"},
        {"certificate not PEM", [&] { write_bytes(crt, "not a certificate\n"); },
         "クライアント証明書 " + crt + " を使えません: PEM 形式の証明書として読めません（"},
        {"key not PEM", [&] { write_bytes(key, "not a key\n"); },
         "クライアント証明書 " + key + " を使えません: PEM 形式の秘密鍵として読めません（"},
        {"certificate unreadable", [&] { fs::remove(crt), fs::create_directory(crt); },
         "クライアント証明書 " + crt + " を使えません: Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        install_client_certificate(shop, folder_);
        c.arrange();
        const ClientCertificate certificate = ClientCertificate::load(folder_);
        EXPECT_EQ(certificate.state(), ClientCertificate::State::Unusable);
        if (c.problem.size() >= 3 && c.problem.compare(c.problem.size() - 3, 3, "（") == 0)
            EXPECT_TRUE(starts_with(certificate.problem(), c.problem) &&
                        certificate.problem().size() > c.problem.size() + 3)
                << certificate.problem();
        else
            EXPECT_EQ(certificate.problem(), c.problem);
        fs::remove_all(folder_);
    }
}

// The program against a server that asks for client certificates of one CA and checks its CRL,
// under TLS 1.3 (the refusal arrives after the handshake) and TLS 1.2 (during it).
class ClientCertificateServerTest : public ::testing::TestWithParam<bool> {
  protected:
    std::string revoke_and_write_crl() {
        const std::string crl = dir_.file("ca/crl.pem");
        ca_.revoke(revoked_);
        ca_.write_crl(crl);
        return crl;
    }
    OrgClient client() const {
        OrgClientOptions options;
        options.ca_file = certs_.ca_file;
        options.certificate_dir = folder_;
        return OrgClient(options);
    }

    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestClientCa ca_{dir_.file("ca")};
    TestClientCa foreign_ca_{dir_.file("foreign")};
    TestClientCa::Certificate shop_ = ca_.issue("shop", client_subject({"A"}, "till 1"));
    TestClientCa::Certificate revoked_ = ca_.issue("revoked", client_subject({"A"}, "stolen till"));
    std::string crl_ = revoke_and_write_crl();
    std::string folder_ = dir_.file("config/inventory");
    TestHttpsServer server_{certs_, {ca_.ca_file(), crl_, GetParam()}};
};

INSTANTIATE_TEST_SUITE_P(TlsVersions, ClientCertificateServerTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tls12" : "Tls13"; });

TEST_P(ClientCertificateServerTest, ACertificateOfTheServersAuthorityIsPresented) {
    server_.answer("GET", "/x", {200, "ok", {}});
    install_client_certificate(shop_, folder_);
    const HttpResult result = client().get(server_.url("/x"));
    ASSERT_TRUE(result.answer) << result.error << " " << result.certificate_problem;
    EXPECT_EQ(result.answer->body, "ok");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].client_subject, "/O=A/CN=till 1");
}

TEST_P(ClientCertificateServerTest, EveryRefusalNamesTheCertificate) {
    server_.answer("GET", "/x", {200, "secret", {}});
    server_.answer("POST", "/x", {200, "secret", {}});
    const std::string refused =
        "サーバーがクライアント証明書を拒否しました（失効しているか、別の認証局の証明書です）";
    TestClientCa::Subject server_only = client_subject({"A"});
    server_only.client_auth = false;
    struct Case {
        std::string name;
        std::optional<TestClientCa::Certificate> certificate;
        std::string problem;
    };
    const Case cases[] = {
        {"none", std::nullopt,
         "クライアント証明書がありません: " + folder_ +
             " に client.crt と client.key を置いてください"},
        {"revoked", revoked_, refused},
        {"another authority", foreign_ca_.issue("foreign", client_subject({"A"})), refused},
        {"not for client authentication", ca_.issue("server-only", server_only), refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder_);
        if (c.certificate) install_client_certificate(*c.certificate, folder_);
        for (const HttpResult& result :
             {client().get(server_.url("/x")), client().post_json(server_.url("/x"), "{}")}) {
            EXPECT_FALSE(result.answer);
            EXPECT_FALSE(result.error.empty());
            EXPECT_EQ(result.certificate_problem, c.problem) << result.error;
        }
    }
    EXPECT_TRUE(server_.requests().empty());
}

TEST_P(ClientCertificateServerTest, AnUnusableKeyFailsTheCallBeforeAnythingIsSent) {
    server_.answer("GET", "/x", {200, "ok", {}});
    install_client_certificate(shop_, folder_);
    const std::string key = folder_ + "/client.key";
    ::chmod(key.c_str(), 0644);
    const HttpResult result = client().get(server_.url("/x"));
    EXPECT_FALSE(result.answer);
    EXPECT_EQ(result.error, "クライアント証明書を使えません");
    EXPECT_EQ(
        result.certificate_problem,
        "秘密鍵 " + key + " は他のユーザーも読めます。chmod 600 " + key + " を実行してください");
    EXPECT_EQ(client().certificate_organizations(), std::nullopt);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(ClientCertificateOptionalServer, AServerThatAsksForNoneIsReachedWithOrWithout) {
    WorkDir dir;
    const TestCertificates certs = make_test_certificates(dir.path());
    TestHttpsServer server(certs);
    server.answer("GET", "/x", {200, "ok", {}});
    TestClientCa ca(dir.file("ca"));
    OrgClientOptions options;
    options.ca_file = certs.ca_file;
    options.certificate_dir = dir.file("config/inventory");
    const OrgClient client(options);

    ASSERT_TRUE(client.get(server.url("/x")).answer);
    install_client_certificate(ca.issue("shop", client_subject({"A", "B"})),
                               options.certificate_dir);
    ASSERT_TRUE(client.get(server.url("/x")).answer);
    EXPECT_EQ(client.certificate_organizations(), (Strings{"A", "B"}));
}

}  // namespace
