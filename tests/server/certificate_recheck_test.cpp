#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <thread>

#include "server/https_exchange.h"
#include "server/tls_client.h"
#include "support/core/server_process.h"
#include "support/core/test_pki.h"
#include "support/core/work_dir.h"

// What a certificate that was good at its handshake may still do later: every request is
// checked again, at its header and once its body is in.

namespace {

using Certificate = TestClientCa::Certificate;

const std::string no_longer_accepted =
    R"({"success": false, "error": "the client certificate is no longer accepted"})";

TestClientCa::Subject of_shop(int valid_seconds = 0) {
    TestClientCa::Subject subject;
    subject.organizations = {"shop"};
    subject.valid_seconds = valid_seconds;
    return subject;
}

// When the certificate in the file stops being valid.
std::chrono::system_clock::time_point end_of(const std::string& cert_file) {
    FILE* file = std::fopen(cert_file.c_str(), "r");
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    std::tm end{};
    ASN1_TIME_to_tm(X509_get0_notAfter(certificate), &end);
    X509_free(certificate);
    return std::chrono::system_clock::from_time_t(timegm(&end));
}

class CertificateRecheckTest : public ::testing::Test {
  protected:
    ClientTls tls(const Certificate& certificate) const {
        return {server_.ca_file(), certificate.cert_file, certificate.key_file, {}};
    }
    // Replaces the CRL file as an administrator would and waits for the server to read it.
    void replace_crl(const std::string& crl_file, const std::string& logged) {
        const std::size_t from = server_.log().size();
        std::filesystem::copy_file(crl_file, crl_file_ + ".new",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(crl_file_ + ".new", crl_file_);
        server_.send_signal(SIGHUP);
        ASSERT_TRUE(server_.wait_for_log(logged, from)) << server_.log().substr(from);
    }
    std::string items() const {
        return exchange(server_.port(), tls(watcher_),
                        request_bytes("GET", "/inventory/get_items?organization_id=shop"))
            .body;
    }

    WorkDir dir_;
    TestClientCa ca_{dir_.file("ca")};
    Certificate watcher_ = ca_.issue("watcher", of_shop());
    std::string crl_file_ = [this] {
        const std::string file = dir_.file("client.crl");
        ca_.write_crl(file);
        return file;
    }();
    ServerProcess server_{{"--client-ca", ca_.ca_file(), "--client-crl", crl_file_}};
};

TEST_F(CertificateRecheckTest, CertificateThatExpiresIsRefusedOnItsKeptAliveConnection) {
    const Certificate brief = ca_.issue("brief", of_shop(3));
    HttpsConnection connection(server_.port(), tls(brief));
    const std::string get =
        kept_alive(request_bytes("GET", "/inventory/get_items?organization_id=shop"));
    ASSERT_EQ(connection.send(get).status, 200);
    std::this_thread::sleep_until(end_of(brief.cert_file) + std::chrono::milliseconds(1100));
    const WireAnswer refused = connection.send(get);
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(refused.body, R"({"success": false, "error": "the client certificate has expired"})");
    EXPECT_TRUE(connection.closed_by_server());
    EXPECT_EQ(handshake_refusal(server_.port(), tls(brief)), "sslv3 alert certificate expired");
}

TEST_F(CertificateRecheckTest, BodyThatEndsAfterARevocationIsNotApplied) {
    const Certificate late = ca_.issue("late", of_shop());
    TlsClient::Options options;
    options.cert_file = late.cert_file;
    options.key_file = late.key_file;
    TlsClient client(server_.port(), server_.ca_file(), options);
    ASSERT_TRUE(client.handshake());
    const std::string request =
        request_bytes("POST", "/inventory/sync_items",
                      R"({"organization_id": "shop", "items": [{"name": "late", "quantity": 1, )"
                      R"("price": 1.0, "organization_id": "shop"}]})",
                      "Expect: 100-continue\r\n");
    const std::size_t body_at = request.find("\r\n\r\n") + 4;
    client.send(request.substr(0, body_at));
    // The interim answer tells that the header was read and its certificate found good.
    ASSERT_EQ(client.read_answer(true).status, 100);
    client.send(request.substr(body_at, 20));

    ca_.revoke(late);
    const std::string crl_file = dir_.file("fresh.crl");
    ca_.write_crl(crl_file);
    replace_crl(crl_file, "client CRL read from " + crl_file_ + ": 1 revoked\n");
    client.send(request.substr(body_at + 20));
    const WireAnswer answer = client.read_answer();
    EXPECT_EQ(answer.status, 403);
    EXPECT_EQ(answer.body, no_longer_accepted);
    EXPECT_EQ(items(), R"({"items": []})");
}

TEST_F(CertificateRecheckTest, OlderCrlOfTheSameCaIsRefusedAndTheLastOneStays) {
    const std::string first_crl = dir_.file("first.crl");
    std::filesystem::copy_file(crl_file_, first_crl);  // number 1, revoking nothing
    const Certificate lost = ca_.issue("lost", of_shop());
    ca_.revoke(lost);
    const std::string second_crl = dir_.file("second.crl");
    ca_.write_crl(second_crl);
    replace_crl(second_crl, "client CRL read from " + crl_file_ + ": 1 revoked\n");

    // The first CRL put back (a backup restored, a copy from elsewhere) would take the
    // revocation back: it is refused, and said so.
    replace_crl(first_crl,
                " has number 1, not above the number 2 of the one applied: an older CRL would "
                "take back revocations\n");
    EXPECT_NE(server_.log().find("client CRL not re-read, the previous one stays in force: the "
                                 "CRL of "),
              std::string::npos)
        << server_.log();
    EXPECT_EQ(handshake_refusal(server_.port(), tls(lost)), "sslv3 alert certificate revoked");

    // The same CRL read again is no older; a later one is applied.
    const std::size_t from = server_.log().size();
    replace_crl(second_crl, "client CRL read from " + crl_file_ + ": 1 revoked\n");
    const std::string third_crl = dir_.file("third.crl");
    ca_.write_crl(third_crl);
    replace_crl(third_crl, "client CRL read from " + crl_file_ + ": 1 revoked\n");
    EXPECT_EQ(server_.log().find("not re-read", from), std::string::npos) << server_.log();
    EXPECT_EQ(handshake_refusal(server_.port(), tls(lost)), "sslv3 alert certificate revoked");
    EXPECT_EQ(handshake_refusal(server_.port(), tls(watcher_)), "");
}

}  // namespace
