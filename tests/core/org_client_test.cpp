#include "core/org/org_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "support/core/test_https_server.h"
#include "support/core/work_dir.h"

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class OrgClientTest : public ::testing::Test {
  protected:
    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestHttpsServer server_{certs_};
    OrgClient client_{certs_.ca_file};
};

TEST(OrgClientQueryValue, EscapesEveryByteButUnreservedOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b&c=d", "a%20b%26c%3Dd"},
        {"x+y/z?#%", "x%2By%2Fz%3F%23%25"},
        {"組織", "%E7%B5%84%E7%B9%94"},
        {"", ""},
    };
    for (const auto& [value, encoded] : cases) EXPECT_EQ(OrgClient::query_value(value), encoded);
}

TEST_F(OrgClientTest, GetReturnsStatusAndBodyOfTheAnswer) {
    server_.answer("GET", "/inventory/get_items", {201, "{\"a\": 1}", {}});

    const HttpResult result = client_.get(server_.url("/inventory/get_items?x=1"));

    ASSERT_TRUE(result.answer) << result.error;
    EXPECT_EQ(result.answer->status, 201);
    EXPECT_EQ(result.answer->body, "{\"a\": 1}");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/inventory/get_items?x=1");
}

TEST_F(OrgClientTest, PostSendsTheBodyAsJson) {
    server_.answer("POST", "/sync", {200, "ok", {}});
    const std::string body = "{\"name\": \"\\u7bb1\", \"price\": 5.0}";

    const HttpResult result = client_.post_json(server_.url("/sync"), body);

    ASSERT_TRUE(result.answer) << result.error;
    EXPECT_EQ(result.answer->status, 200);
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].body, body);
}

TEST_F(OrgClientTest, FollowsRedirectsAndReportsTheFinalAnswer) {
    server_.answer("GET", "/old", {302, "", {{"Location", "/new"}}});
    server_.answer("GET", "/new", {404, "gone", {}});

    const HttpResult result = client_.get(server_.url("/old"));

    ASSERT_TRUE(result.answer) << result.error;
    EXPECT_EQ(result.answer->status, 404);
    EXPECT_EQ(result.answer->body, "gone");
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/new");
}

// Within the origin a redirect is followed as browsers do: 307 and 308 repeat the post, the
// others turn it into a get.
TEST_F(OrgClientTest, RedirectedPostsKeepOrDropTheirBodyByStatus) {
    const struct {
        int status;
        std::string method;
        std::string body;
    } cases[] = {
        {301, "GET", ""},    {302, "GET", ""},    {303, "GET", ""},
        {307, "POST", "{}"}, {308, "POST", "{}"},
    };
    server_.answer("GET", "/new", {200, "got", {}});
    server_.answer("POST", "/new", {200, "posted", {}});
    for (const auto& c : cases) {
        server_.answer(
            "POST", "/old",
            {c.status,
             "",
             {{"Location", "HTTPS://127.0.0.1:" + std::to_string(server_.port()) + "/new"}}});
        server_.clear_requests();
        const HttpResult result = client_.post_json(server_.url("/old"), "{}");
        ASSERT_TRUE(result.answer) << c.status << " " << result.error;
        EXPECT_EQ(result.answer->body, c.method == "GET" ? "got" : "posted") << c.status;
        const auto requests = server_.requests();
        ASSERT_EQ(requests.size(), 2u) << c.status;
        EXPECT_EQ(requests[1].method, c.method) << c.status;
        EXPECT_EQ(requests[1].body, c.body) << c.status;
    }
}

TEST_F(OrgClientTest, AtMostTenRedirectsAreFollowed) {
    server_.answer("GET", "/loop", {302, "", {{"Location", "/loop"}}});
    const HttpResult result = client_.get(server_.url("/loop"));
    EXPECT_FALSE(result.answer);
    EXPECT_EQ(result.error, std::string(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)) +
                                ": Maximum (10) redirects followed");
    EXPECT_EQ(server_.requests().size(), 11u);
}

TEST_F(OrgClientTest, CookiesDoNotCarryOverToTheNextRequest) {
    server_.answer("GET", "/a", {302, "", {{"Location", "/b"}, {"Set-Cookie", "s=1; Path=/"}}});
    server_.answer("GET", "/b", {200, "", {{"Set-Cookie", "t=2; Path=/"}}});

    ASSERT_TRUE(client_.get(server_.url("/a")).answer);
    ASSERT_TRUE(client_.get(server_.url("/b")).answer);

    for (const auto& request : server_.requests())
        EXPECT_EQ(request.header("Cookie"), "") << request.target;
}

TEST_F(OrgClientTest, RefusesPlainHttpAlsoAsARedirectTarget) {
    server_.answer("GET", "/down",
                   {302, "", {{"Location", "http://127.0.0.1:" + std::to_string(server_.port())}}});

    const HttpResult redirected = client_.get(server_.url("/down"));
    const HttpResult direct = client_.get("http://127.0.0.1:" + std::to_string(server_.port()));

    EXPECT_FALSE(redirected.answer);
    EXPECT_TRUE(starts_with(redirected.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)))
        << redirected.error;
    EXPECT_FALSE(direct.answer);
    EXPECT_TRUE(starts_with(direct.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)))
        << direct.error;
}

TEST_F(OrgClientTest, CertificateOfAnotherAuthorityIsRefused) {
    WorkDir other_dir;
    const TestCertificates other = make_test_certificates(other_dir.path());
    server_.answer("GET", "/x", {200, "secret", {}});

    const HttpResult other_ca = OrgClient(other.ca_file).get(server_.url("/x"));
    EXPECT_FALSE(other_ca.answer);
    EXPECT_TRUE(starts_with(other_ca.error, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION)))
        << other_ca.error;
    // Without a CA file only the system's authorities count, and none of them signed it.
    EXPECT_FALSE(OrgClient().get(server_.url("/x")).answer);
    EXPECT_TRUE(server_.requests().empty());
}

TEST(OrgClientTransport, UnreachableServerIsATransportFailureWithItsText) {
    const HttpResult result =
        OrgClient().get("https://127.0.0.1:" + std::to_string(unused_port()) + "/");
    EXPECT_FALSE(result.answer);
    EXPECT_TRUE(starts_with(result.error, curl_easy_strerror(CURLE_COULDNT_CONNECT)))
        << result.error;
}

}  // namespace

namespace {

TEST_F(OrgClientTest, AnswersOverTheLimitFailAsTheyArriveOrWhenDeclared) {
    OrgClientOptions options;
    options.ca_file = certs_.ca_file;
    options.max_answer_bytes = 1000;
    const OrgClient bounded(options);
    for (const bool chunked : {false, true}) {
        SCOPED_TRACE(chunked ? "chunked" : "declared");
        server_.answer("GET", "/fits", {200, std::string(1000, 'a'), {}, chunked});
        server_.answer("GET", "/big", {200, std::string(1001, 'b'), {}, chunked});
        server_.answer("POST", "/big", {200, std::string(4 << 20, 'c'), {}, chunked});

        const HttpResult fits = bounded.get(server_.url("/fits"));
        ASSERT_TRUE(fits.answer) << fits.error;
        EXPECT_EQ(fits.answer->body.size(), 1000u);
        EXPECT_FALSE(fits.too_large);
        for (const HttpResult& big :
             {bounded.get(server_.url("/big")), bounded.post_json(server_.url("/big"), "{}")}) {
            EXPECT_FALSE(big.answer);
            EXPECT_TRUE(big.too_large);
            EXPECT_EQ(big.error, "サーバーの応答が大きすぎます（上限 512 MiB）");
            EXPECT_EQ(big.certificate_problem, "");
        }
    }
    EXPECT_EQ(kMaxAnswerBytes, 512u << 20);
}

}  // namespace
