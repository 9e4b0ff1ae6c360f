#include <gtest/gtest.h>
#include <poll.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <functional>
#include <sstream>
#include <thread>

#include "http/https_server.h"
#include "server/tls_client.h"
#include "service/router.h"
#include "store_opening.h"
#include "support/core/test_certificates.h"
#include "support/core/work_dir.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;

// The server in this process, with short waits so a stalled client is seen to be dropped.
class SessionTimeoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        certs_ = make_test_certificates(dir_.path());
        SessionLimits limits;
        limits.handshake_timeout = std::chrono::milliseconds(200);
        limits.read_timeout = std::chrono::milliseconds(200);
        start(limits);
    }
    void TearDown() override { stop(); }

    void start(const SessionLimits& limits) {
        server_ = std::make_unique<HttpsServer>(router_, log_, limits);
        ASSERT_EQ(server_->listen("127.0.0.1", 0, certs_.cert_file, certs_.key_file), "");
        thread_ = std::thread([this] { server_->run(2); });
    }
    void stop() {
        if (!server_) return;
        server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

    // Sends the bytes (after the handshake, unless there is none) and reads until the server
    // closes; what came back. A server that keeps the connection fails the test after a few
    // seconds instead of hanging it.
    std::string stall_with(const std::string& bytes, bool handshake = true) const {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.load_verify_file(certs_.ca_file);
        beast::ssl_stream<beast::tcp_stream> stream(io, tls);
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
        beast::get_lowest_layer(stream).connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
        std::string received;
        char buffer[4096];
        boost::system::error_code result;
        std::function<void()> read = [&] {
            auto done = [&](boost::system::error_code ec, std::size_t n) {
                received.append(buffer, n);
                if (ec) {
                    result = ec;
                    return;
                }
                read();
            };
            if (handshake)
                stream.async_read_some(asio::buffer(buffer), done);
            else
                beast::get_lowest_layer(stream).async_read_some(asio::buffer(buffer), done);
        };
        if (handshake) {
            stream.async_handshake(
                asio::ssl::stream_base::client, [&](boost::system::error_code ec) {
                    if (ec) {
                        result = ec;
                        return;
                    }
                    asio::async_write(stream, asio::buffer(bytes),
                                      [&](boost::system::error_code ec, std::size_t) {
                                          if (ec)
                                              result = ec;
                                          else
                                              read();
                                      });
                });
        } else {
            read();
        }
        io.run();
        EXPECT_NE(result, beast::error::timeout) << "the server kept the connection open";
        return received;
    }

    WorkDir dir_;
    TestCertificates certs_;
    std::string error_;
    std::unique_ptr<StoreEngine> store_ = open_store(dir_.file("server.db"), {}, error_);
    ItemStore items_{*store_};
    UserStore users_{*store_};
    Router router_{"/inventory/", items_, users_};
    std::ostringstream log_text_;
    RequestLog log_{log_text_};
    std::unique_ptr<HttpsServer> server_;
    std::thread thread_;
};

TEST_F(SessionTimeoutTest, StalledClientsAreDropped) {
    EXPECT_EQ(stall_with("", false), "") << "no handshake";
    EXPECT_EQ(stall_with(""), "") << "no request";
    EXPECT_EQ(stall_with("GET /inventory/users.json HTTP/1.1\r\nHost: x\r\n"), "")
        << "half a header";
    EXPECT_EQ(stall_with("POST /inventory/users.json HTTP/1.1\r\nHost: x\r\n"
                         "Content-Length: 10\r\n\r\n{\"a\""),
              "")
        << "half a body";
    // Its declared length earns a body no time before its bytes come.
    EXPECT_EQ(stall_with("POST /inventory/users.json HTTP/1.1\r\nHost: x\r\n"
                         "Content-Length: 16777216\r\n\r\n"),
              "")
        << "the header of a large body";
    // A kept-alive connection gets its answer, then is closed once idle.
    const std::string answer = stall_with("GET /inventory/users.json HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n{}");
}

// A body that keeps coming at the slowest rate allowed, or faster, may take longer than the
// request's time; a slower one is cut off once its time is up.
TEST_F(SessionTimeoutTest, LargeBodyGetsTimeByItsLength) {
    // 64 KiB at 64 KiB/s: a second, where the request alone has 200 ms.
    const std::string body = R"({"organization_id": "o", "items": []})";
    const std::string padded = body + std::string(64 * 1024 - body.size(), ' ');
    const std::string head = "POST /inventory/sync_items HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                             std::to_string(padded.size()) + "\r\n\r\n";
    const struct {
        const char* name;
        std::chrono::milliseconds pause;  // between pieces of 4 KiB
        bool answered;
    } cases[] = {
        {"133 KiB/s", std::chrono::milliseconds(30), true},
        {"40 KiB/s", std::chrono::milliseconds(100), false},
    };
    for (const auto& c : cases) {
        TlsClient client(server_->port(), certs_.ca_file);
        ASSERT_TRUE(client.handshake());
        client.send(head);
        bool cut_off = false;
        for (std::size_t at = 0; at < padded.size() && !cut_off; at += 4096) {
            std::this_thread::sleep_for(c.pause);
            try {
                client.send(padded.substr(at, 4096));
            } catch (const std::exception&) {
                cut_off = true;
            }
        }
        if (c.answered) {
            EXPECT_FALSE(cut_off) << c.name;
            EXPECT_EQ(client.read_answer().body, R"({"success": true})") << c.name;
        } else {
            EXPECT_THROW(client.read_answer(), std::runtime_error) << c.name;
        }
    }
}

// What a flood of connections that never begin a handshake is held to.
TEST_F(SessionTimeoutTest, ConnectionThatSendsNothingGoesBeforeAHandshakeThatBegan) {
    stop();
    SessionLimits limits;
    limits.silent_timeout = std::chrono::milliseconds(100);
    limits.handshake_timeout = std::chrono::seconds(30);
    start(limits);
    EXPECT_EQ(stall_with("", false), "") << "closed well before the handshake's time";

    asio::io_context io;
    asio::ip::tcp::socket begun(io);
    begun.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->port()));
    asio::write(begun, asio::buffer("\x16", 1));  // the first byte of a ClientHello
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    pollfd watched{begun.native_handle(), POLLRDHUP, 0};
    EXPECT_EQ(poll(&watched, 1, 0), 0) << "a handshake that began is given its own time";
}

TEST_F(SessionTimeoutTest, ClientThatStopsReadingABigAnswerIsDropped) {
    // Three users with names of 1.5 MB: an answer of 9 MB, more than the sockets buffer.
    std::string document = "{";
    for (char c : {'a', 'b', 'c'}) {
        const std::string name(1500 * 1000, c);
        if (document.size() > 1) document += ", ";
        document += "\"" + name + "\": {\"username\": \"" + name + "\", \"password\": \"" +
                    std::string(64, 'f') + "\", \"organization_id\": null}";
    }
    document += "}";
    {
        TlsClient client(server_->port(), certs_.ca_file);
        ASSERT_TRUE(client.handshake());
        client.send(request_bytes("POST", "/inventory/users.json", document));
        ASSERT_EQ(client.read_answer().body, R"({"success": true})");
    }
    const struct {
        const char* name;
        std::uint64_t rate;
        std::chrono::milliseconds longest;
    } cases[] = {
        {"the whole answer is due in 200 ms", 1024 * 1024 * 1024, std::chrono::minutes(5)},
        {"a byte a second would do, but not for longer than 300 ms", 1,
         std::chrono::milliseconds(300)},
    };
    for (const auto& c : cases) {
        stop();
        SessionLimits limits;
        limits.write_timeout = std::chrono::milliseconds(200);
        limits.min_transfer_rate = c.rate;
        limits.longest_write = c.longest;
        start(limits);

        TlsClient::Options small_window;
        small_window.receive_buffer = 4096;
        TlsClient client(server_->port(), certs_.ca_file, small_window);
        ASSERT_TRUE(client.handshake());
        client.send("GET /inventory/users.json HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_TRUE(client.wait_until_closed_by_server()) << c.name;
    }
}

}  // namespace
