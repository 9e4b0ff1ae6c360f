#include "core/org/org_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "support/core/compressed_text.h"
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

namespace {

// Keeps what it was given of a 200 answer's body, as it arrived.
class KeepingReader : public AnswerReader {
  public:
    void read(ArrivingText& body) override {
        ++calls;
        std::size_t size = 0;
        for (std::string_view text = body.wait_beyond(0); text.size() > size;
             text = body.wait_beyond(size))
            size = text.size();
        kept = std::string(body.wait_beyond(size));
    }

    int calls = 0;
    std::string kept;
};

// The codings libcurl lists in its Accept-Encoding: those it was built to decode.
std::set<std::string> codings_of_this_libcurl() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    std::set<std::string> codings;
    if (info->features & CURL_VERSION_LIBZ) codings.insert({"deflate", "gzip"});
    if (info->features & CURL_VERSION_BROTLI) codings.insert("br");
    if (info->features & CURL_VERSION_ZSTD) codings.insert("zstd");
    return codings;
}

std::set<std::string> listed(const std::string& header) {
    std::set<std::string> codings;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string coding = header.substr(start, end - start);
        coding.erase(0, coding.find_first_not_of(' '));
        codings.insert(coding);
        start = end + 1;
    }
    return codings;
}

TEST_F(OrgClientTest, CompressedAnswersAreAskedForOnlyWhenWantedAndChangeNothingElse) {
    ASSERT_TRUE(codings_of_this_libcurl().count("zstd") && codings_of_this_libcurl().count("gzip"))
        << "libcurl4 without zstd or gzip";
    server_.answer("GET", "/a", {200, "x", {}});
    KeepingReader reader;

    ASSERT_TRUE(client_.get(server_.url("/a")).answer);
    ASSERT_TRUE(client_.get(server_.url("/a"), AnswerCoding::any).answer);
    ASSERT_TRUE(client_.get_read(server_.url("/a"), AnswerCoding::any, reader).answer);
    ASSERT_TRUE(client_.get_read(server_.url("/a"), AnswerCoding::identity, reader).answer);

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (const std::size_t compressed : {1, 2}) {
        EXPECT_EQ(listed(requests[compressed].header("Accept-Encoding")),
                  codings_of_this_libcurl());
        auto others = requests[compressed].headers;
        others.erase(std::remove_if(others.begin(), others.end(),
                                    [](const auto& h) { return h.first == "Accept-Encoding"; }),
                     others.end());
        EXPECT_EQ(others, requests[0].headers);
    }
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "");
    EXPECT_EQ(requests[3].headers, requests[0].headers);
}

// However the answer comes (declared, chunked, compressed or not, whatever was asked for), the
// reader or the result gets the same text.
TEST_F(OrgClientTest, AnswersReadTheSameInEveryCoding) {
    std::string text = "{\"items\": [";
    for (int i = 0; i < 3000; ++i) text += (i ? ", " : "") + std::to_string(i);
    text += "]}";
    const struct {
        const char* name;
        std::string body;
        const char* coding;  // "" for none
        bool chunked;
    } cases[] = {
        {"none", text, "", false},
        {"none, chunked", text, "", true},
        {"zstd", zstd_compressed(text), "zstd", false},
        {"zstd, chunked", zstd_compressed(text), "zstd", true},
        {"gzip", gzip_compressed(text), "gzip", false},
        {"gzip, chunked", gzip_compressed(text), "gzip", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpsServer::Response response{200, c.body, {}, c.chunked};
        if (c.coding[0] != '\0') response.headers.push_back({"Content-Encoding", c.coding});
        server_.answer("GET", "/items", response);

        KeepingReader reader;
        const HttpResult read = client_.get_read(server_.url("/items"), AnswerCoding::any, reader);
        ASSERT_TRUE(read.answer) << read.error;
        EXPECT_EQ(read.answer->status, 200);
        EXPECT_EQ(read.answer->body, "");
        EXPECT_EQ(reader.calls, 1);
        EXPECT_EQ(reader.kept, text);

        const HttpResult whole = client_.get(server_.url("/items"), AnswerCoding::any);
        ASSERT_TRUE(whole.answer) << whole.error;
        EXPECT_EQ(whole.answer->body, text);
    }
}

TEST_F(OrgClientTest, OnlyA200AnswerGoesToTheReaderAndAnEmptyOneToo) {
    server_.answer("GET", "/missing", {404, "{\"error\": \"no\"}", {}});
    server_.answer("GET", "/empty", {200, "", {}});
    KeepingReader reader;

    const HttpResult missing = client_.get_read(server_.url("/missing"), AnswerCoding::any, reader);
    ASSERT_TRUE(missing.answer) << missing.error;
    EXPECT_EQ(missing.answer->status, 404);
    EXPECT_EQ(missing.answer->body, "{\"error\": \"no\"}");
    EXPECT_EQ(reader.calls, 0);

    const HttpResult empty = client_.get_read(server_.url("/empty"), AnswerCoding::any, reader);
    ASSERT_TRUE(empty.answer) << empty.error;
    EXPECT_EQ(empty.answer->status, 200);
    EXPECT_EQ(reader.calls, 1);
    EXPECT_EQ(reader.kept, "");
}

// What came before the connection closed may read as a whole answer; the call still fails.
TEST_F(OrgClientTest, AnAnswerCutShortIsATransportFailure) {
    const std::string body = "{\"items\": []}" + std::string(5000, ' ');
    server_.answer("GET", "/cut", {200, body, {}, false, 13});
    KeepingReader reader;

    const HttpResult result = client_.get_read(server_.url("/cut"), AnswerCoding::any, reader);

    EXPECT_FALSE(result.answer);
    EXPECT_TRUE(starts_with(result.error, curl_easy_strerror(CURLE_PARTIAL_FILE))) << result.error;
    EXPECT_EQ(reader.kept, "{\"items\": []}");
}

// Keeps only how much of a 200 answer's body arrived.
class CountingReader : public AnswerReader {
  public:
    void read(ArrivingText& body) override {
        for (std::string_view text = body.wait_beyond(0); text.size() > size;
             text = body.wait_beyond(size))
            size = text.size();
    }

    std::size_t size = 0;
};

long resident_kib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
    return -1;
}

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's own count (its header comes with clang only).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// Heap bytes allocated and not yet freed (what a freed block costs until it is reused is left
// out: the address sanitizer holds freed blocks back).
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// A small body that inflates past the limit fails as a large one does, and what it took is given
// back: the limit counts the decoded bytes.
TEST_F(OrgClientTest, CompressedAnswersInflatingPastTheLimitFailAndFreeTheirMemory) {
    OrgClientOptions options;
    options.ca_file = certs_.ca_file;
    options.max_answer_bytes = 32 << 20;
    const OrgClient bounded(options);
    const std::string spaces(64 * 1024, ' ');
    const std::size_t copies = (48 << 20) / spaces.size();
    const struct {
        const char* coding;
        std::string body;
    } bombs[] = {
        {"zstd", zstd_compressed(spaces, copies)},
        {"gzip", gzip_compressed(spaces, copies)},
    };
    for (const auto& bomb : bombs) {
        SCOPED_TRACE(bomb.coding);
        EXPECT_LT(bomb.body.size(), 100u * 1024);
        server_.answer("GET", "/bomb", {200, bomb.body, {{"Content-Encoding", bomb.coding}}});

        // Read as it arrives: the block the body went to is given back.
        const long resident = resident_kib();
        CountingReader reader;
        const HttpResult read = bounded.get_read(server_.url("/bomb"), AnswerCoding::any, reader);
        EXPECT_LT(resident_kib() - resident, 8 * 1024);
        EXPECT_LE(reader.size, std::size_t{32} << 20);
        // Kept whole: the body is freed.
        const std::size_t heap = heap_in_use();
        const HttpResult whole = bounded.get(server_.url("/bomb"), AnswerCoding::any);
        EXPECT_LT(heap_in_use(), heap + (1 << 20));

        for (const HttpResult* result : {&read, &whole}) {
            EXPECT_FALSE(result->answer);
            EXPECT_TRUE(result->too_large);
            EXPECT_EQ(result->error, "サーバーの応答が大きすぎます（上限 512 MiB）");
        }
    }
}

}  // namespace
