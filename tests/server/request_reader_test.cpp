#include "http/request_reader.h"

#include <gtest/gtest.h>

#include "service/body_limits.h"

namespace {

// What reading a connection's bytes came to, fed as a connection does: pieces of the given
// size, the bytes a step left unused kept and given again with the next piece.
struct Reading {
    std::string steps{};  // "H" for the header, "D" for done, "R" for refused
    int status = 0;
    std::string error{};
    std::string method{};
    std::string target{};
    std::string body{};
    bool keep_alive = false;
    bool expects_continue = false;
    std::string left_over{};  // what the next request starts with; unread after a refusal

    bool operator==(const Reading& other) const {
        return steps == other.steps && status == other.status && error == other.error &&
               method == other.method && target == other.target && body == other.body &&
               keep_alive == other.keep_alive && expects_continue == other.expects_continue &&
               (status != 0 || left_over == other.left_over);
    }
};

Reading read_request(const std::string& bytes, std::size_t piece) {
    RequestReader reader(8 * 1024, [](const std::string& method, const std::string& target) {
        return request_body_limit("/inventory/", method, target);
    });
    Reading reading;
    std::string pending;
    std::size_t next = 0;
    for (;;) {
        std::size_t used = 0;
        const RequestReader::Progress progress = reader.read(pending.data(), pending.size(), used);
        pending.erase(0, used);
        if (progress == RequestReader::Progress::Header) {
            reading.steps += "H";
            reading.method = reader.method();
            reading.target = reader.target();
            reading.keep_alive = reader.keep_alive();
            reading.expects_continue = reader.expects_continue();
            continue;
        }
        if (progress == RequestReader::Progress::Done) {
            reading.steps += "D";
            reading.body = reader.take_body();
            break;
        }
        if (progress == RequestReader::Progress::Refused) {
            reading.steps += "R";
            reading.status = reader.refusal().status;
            reading.error = reader.refusal().error;
            break;
        }
        if (next >= bytes.size()) break;  // the client stopped: the request stays unfinished
        pending += bytes.substr(next, piece);
        next += piece;
    }
    reading.left_over = pending + (next < bytes.size() ? bytes.substr(next) : "");
    return reading;
}

std::string post(const std::string& target, const std::string& body,
                 const std::string& headers = "") {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\n" + headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string declared(const std::string& target, std::uint64_t length) {
    return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
           "\r\n\r\n";
}

TEST(RequestReaderTest, ReadsRequestsAndRefusesWhatTheServerDoesNotTake) {
    const std::string get =
        "GET /inventory/get_items?organization_id=o HTTP/1.1\r\nHost: x\r\n\r\n";
    const struct {
        std::string name;
        std::string bytes;
        Reading expected;
    } cases[] = {
        {"get", get, {"HD", 0, "", "GET", "/inventory/get_items?organization_id=o", "", true}},
        {"post with a body",
         post("/inventory/sync_items", "{\"a\": 1}"),
         {"HD", 0, "", "POST", "/inventory/sync_items", "{\"a\": 1}", true}},
        {"two requests at once",
         get + get,
         {"HD", 0, "", "GET", "/inventory/get_items?organization_id=o", "", true, false, get}},
        {"HTTP/1.0",
         "GET /inventory/users.json HTTP/1.0\r\n\r\n",
         {"HD", 0, "", "GET", "/inventory/users.json", "", false}},
        {"connection close",
         "GET /inventory/users.json HTTP/1.1\r\nConnection: close\r\n\r\n",
         {"HD", 0, "", "GET", "/inventory/users.json", "", false}},
        {"expect continue",
         post("/inventory/users.json", "{}", "Expect: 100-continue\r\n"),
         {"HD", 0, "", "POST", "/inventory/users.json", "{}", true, true}},
        {"identity encoding",
         post("/inventory/users.json", "{}", "Content-Encoding: identity\r\n"),
         {"HD", 0, "", "POST", "/inventory/users.json", "{}", true}},
        {"half a body",
         declared("/inventory/users.json", 10) + "{\"a\"",
         {"H", 0, "", "POST", "/inventory/users.json", "", true}},
        {"chunked",
         "POST /inventory/users.json HTTP/1.1\r\nTransfer-Encoding: "
         "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         {"R", 411, "chunked request bodies are not accepted; send Content-Length"}},
        {"compressed",
         post("/inventory/users.json", "{}", "Content-Encoding: gzip\r\n"),
         {"R", 415, "compressed request bodies are not accepted"}},
        {"header over 8 KiB",
         post("/inventory/users.json", "{}", "X-Padding: " + std::string(8200, 'p') + "\r\n"),
         {"R", 431, "the request header is larger than 8 KiB"}},
        {"body over 1 MiB",
         declared("/inventory/sync_items", 1024 * 1024 + 1),
         {"R", 413, "the request body is larger than 1 MiB"}},
        {"users.json body of 16 MiB",
         declared("/inventory/users.json", 16 * 1024 * 1024),
         {"H", 0, "", "POST", "/inventory/users.json", "", true}},
        {"users.json body over 16 MiB",
         declared("/inventory/users.json", 16 * 1024 * 1024 + 1),
         {"R", 413, "the request body is larger than 16 MiB"}},
        {"users.json with a query over 16 MiB",
         declared("/inventory/users.json?x=1", 16 * 1024 * 1024 + 1),
         {"R", 413, "the request body is larger than 16 MiB"}},
        {"users.json outside the base path",
         declared("/users.json", 1024 * 1024 + 1),
         {"R", 413, "the request body is larger than 1 MiB"}},
        {"unknown version",
         "POST /inventory/users.json HTTP/9\r\n\r\n",
         {"R", 400, "malformed request"}},
        {"broken field",
         "GET /inventory/users.json HTTP/1.1\r\nNo colon\r\n\r\n",
         {"R", 400, "malformed request"}},
        {"length that is not a number",
         "POST /inventory/users.json HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         {"R", 400, "malformed request"}},
    };
    for (const auto& c : cases) {
        const Reading whole = read_request(c.bytes, c.bytes.size());
        EXPECT_EQ(whole.steps, c.expected.steps) << c.name;
        EXPECT_EQ(whole.status, c.expected.status) << c.name;
        EXPECT_EQ(whole.error, c.expected.error) << c.name;
        EXPECT_EQ(whole.method, c.expected.method) << c.name;
        EXPECT_EQ(whole.target, c.expected.target) << c.name;
        EXPECT_EQ(whole.body, c.expected.body) << c.name;
        EXPECT_EQ(whole.keep_alive, c.expected.keep_alive) << c.name;
        EXPECT_EQ(whole.expects_continue, c.expected.expects_continue) << c.name;
        if (c.expected.status == 0) {
            EXPECT_EQ(whole.left_over, c.expected.left_over) << c.name;
        }
        // However the bytes are cut up on the way, the reading is the same.
        for (const std::size_t piece : {1, 7, 4096})
            EXPECT_TRUE(read_request(c.bytes, piece) == whole)
                << c.name << " in pieces of " << piece;
    }
}

}  // namespace
