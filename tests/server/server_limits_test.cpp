#include <gtest/gtest.h>

#include "server/https_exchange.h"
#include "support/core/server_process.h"

namespace {

const std::string user_document = R"({"kept": {"username": "kept", "password": ")" +
                                  std::string(64, 'c') + R"(", "organization_id": "o"}})";
const std::string new_user_document =
    R"({"kept": {"username": "kept", "password": ")" + std::string(64, 'c') +
    R"(", "organization_id": "o"}, "new": {"username": "new", "password": ")" +
    std::string(64, 'd') + R"(", "organization_id": "o"}})";

std::string sync_adding(const std::string& name) {
    return R"({"organization_id": "o", "items": [{"name": ")" + name +
           R"(", "quantity": 1, "price": 1.0, "organization_id": "o"}]})";
}

std::string error_body(const std::string& error) {
    return R"({"success": false, "error": ")" + error + "\"}";
}

// A server holding one user and one item of organisation "o", and a way to see that neither
// changed.
class ServerRefusalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(send(request_bytes("POST", "/inventory/users.json", user_document)).status, 200);
        ASSERT_EQ(send(request_bytes("POST", "/inventory/sync_items", sync_adding("kept"))).body,
                  R"({"success": true})");
        before_ = stored();
    }

    WireAnswer send(const std::string& bytes) const {
        return exchange(server_.port(), server_.ca_file(), bytes);
    }
    std::string stored() const {
        return send(request_bytes("GET", "/inventory/users.json")).body +
               send(request_bytes("GET", "/inventory/get_items?organization_id=o")).body;
    }

    ServerProcess server_;
    std::string before_;
};

TEST_F(ServerRefusalTest, RefusalsAnswerJsonAndStoreNothing) {
    const std::string big_body = sync_adding(std::string(2 * 1024 * 1024, 'x'));
    const std::string chunked_body =
        std::to_string(new_user_document.size()) + "\r\n" + new_user_document + "\r\n0\r\n\r\n";
    const struct {
        std::string name;
        std::string bytes;
        int status;
        std::string body;
    } cases[] = {
        {"2 MiB body", request_bytes("POST", "/inventory/sync_items", big_body), 413,
         error_body("the request body is larger than 1 MiB")},
        {"chunked body",
         "POST /inventory/users.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" +
             chunked_body,
         411, error_body("chunked request bodies are not accepted; send Content-Length")},
        {"compressed body",
         request_bytes("POST", "/inventory/users.json", new_user_document,
                       "Content-Encoding: gzip\r\n"),
         415, error_body("compressed request bodies are not accepted")},
        {"header over 8 KiB",
         request_bytes("POST", "/inventory/users.json", new_user_document,
                       "X-Padding: " + std::string(9000, 'p') + "\r\n"),
         431, error_body("the request header is larger than 8 KiB")},
        {"malformed JSON", request_bytes("POST", "/inventory/users.json", new_user_document + "}"),
         400, error_body("the body is not valid JSON")},
        {"malformed request line", "POST /inventory/users.json HTTP/9\r\n\r\n", 400,
         error_body("malformed request")},
        {"unknown path", request_bytes("POST", "/inventory/users", new_user_document), 404,
         error_body("not found")},
        {"outside the base path", request_bytes("POST", "/users.json", new_user_document), 404,
         error_body("not found")},
        {"wrong method", request_bytes("PUT", "/inventory/users.json", new_user_document), 405,
         error_body("method not allowed")},
        {"GET of sync_items", request_bytes("GET", "/inventory/sync_items"), 405,
         error_body("method not allowed")},
        {"changed member",
         request_bytes("POST", "/inventory/users.json",
                       R"({"new": {"username": "new", "password": ")" + std::string(64, 'd') +
                           R"(", "organization_id": "o"}, "kept": {"username": "kept", )"
                           R"("password": ")" +
                           std::string(64, 'e') + R"(", "organization_id": "o"}})"),
         200, error_body("user kept already exists with other values")},
        {"update of another organisation's item",
         request_bytes("POST", "/inventory/sync_items",
                       R"({"organization_id": "p", "items": [{"id": 1, "name": "mine", )"
                       R"("quantity": 0, "price": 0.0}]})"),
         200, error_body("item 1 is not an item of the organisation")},
        {"delete of another organisation's item",
         request_bytes("POST", "/inventory/sync_items",
                       R"({"organization_id": "p", "items": [{"id": 1}]})"),
         200, error_body("item 1 is not an item of the organisation")},
    };
    for (const auto& c : cases) {
        WireAnswer answer = send(c.bytes);
        EXPECT_EQ(answer.status, c.status) << c.name;
        EXPECT_EQ(answer.body, c.body) << c.name;
        EXPECT_EQ(answer.headers["content-type"], "application/json") << c.name;
        EXPECT_EQ(stored(), before_) << c.name;
    }
}

TEST_F(ServerRefusalTest, MemberLeftOutOfAPostIsKept) {
    const std::string other = R"({"other": {"username": "other", "password": ")" +
                              std::string(64, 'f') + R"(", "organization_id": null}})";
    EXPECT_EQ(send(request_bytes("POST", "/inventory/users.json", other)).body,
              R"({"success": true})");
    EXPECT_EQ(send(request_bytes("GET", "/inventory/users.json")).body,
              user_document.substr(0, user_document.size() - 1) + ", " + other.substr(1));
}

TEST_F(ServerRefusalTest, WrongMethodNamesTheAllowedOnes) {
    EXPECT_EQ(send(request_bytes("DELETE", "/inventory/users.json")).headers["allow"], "GET, POST");
    EXPECT_EQ(send(request_bytes("POST", "/inventory/get_items", "{}")).headers["allow"], "GET");
    EXPECT_EQ(send(request_bytes("GET", "/inventory/sync_items")).headers["allow"], "POST");
}

TEST_F(ServerRefusalTest, BodyOfExactlyOneMebibyteIsTaken) {
    const std::string frame = sync_adding("");
    const std::string body = sync_adding(std::string(1024 * 1024 - frame.size(), 'y'));
    ASSERT_EQ(body.size(), 1024u * 1024u);
    EXPECT_EQ(send(request_bytes("POST", "/inventory/sync_items", body)).body,
              R"({"success": true})");
    EXPECT_NE(stored(), before_);
}

TEST_F(ServerRefusalTest, ExpectContinueIsAnsweredBeforeTheBody) {
    // curl asks first for large bodies; the body follows the interim answer.
    const std::string bytes = request_bytes("POST", "/inventory/users.json", new_user_document,
                                            "Expect: 100-continue\r\n");
    EXPECT_EQ(send(bytes).body, R"({"success": true})");
    EXPECT_NE(send(request_bytes("GET", "/inventory/users.json")).body.find("\"new\""),
              std::string::npos);
}

}  // namespace
