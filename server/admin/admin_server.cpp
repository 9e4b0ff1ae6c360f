#include "admin/admin_server.h"

#include <array>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/status.hpp>
#include <chrono>
#include <ostream>  // Beast's string_view needs the whole stream type

#include "http/listening_socket.h"
#include "http/request_handler.h"
#include "http/request_reader.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t most_connections = 16;
constexpr std::size_t header_limit = 4096;
constexpr auto connection_time = std::chrono::seconds(5);
constexpr auto health_time = std::chrono::seconds(1);

std::string answer_text(int status, const std::string& type, const std::string& body,
                        const std::string& allow = {}) {
    const auto code = static_cast<unsigned>(status);
    std::string head =
        "HTTP/1.1 " + std::to_string(code) + " " +
        std::string(boost::beast::http::obsolete_reason(boost::beast::http::int_to_status(code))) +
        "\r\nContent-Type: " + type + "\r\nCache-Control: no-store\r\n";
    if (!allow.empty()) head += "Allow: " + allow + "\r\n";
    head += "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    return head + body;
}

std::string plain(int status, const std::string& body, const std::string& allow = {}) {
    return answer_text(status, "text/plain; charset=utf-8", body, allow);
}

}  // namespace

class AdminServer::Session : public std::enable_shared_from_this<Session> {
  public:
    Session(AdminServer& server, tcp::socket socket)
        : server_(server),
          socket_(std::move(socket)),
          timer_(socket_.get_executor()),
          reader_(header_limit, [](const std::string&, const std::string&) { return 0; }),
          open_(server.open_) {
        ++*open_;
    }
    ~Session() { --*open_; }

    void start() {
        timer_.expires_after(connection_time);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec) self->close();
        });
        read();
    }

  private:
    void read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](boost::system::error_code ec, std::size_t got) {
                if (ec) return self->close();
                self->take(got);
            });
    }

    void take(std::size_t got) {
        input_.append(buffer_.data(), got);
        for (;;) {
            std::size_t used = 0;
            const RequestReader::Progress progress =
                reader_.read(input_.data(), input_.size(), used);
            input_.erase(0, used);
            switch (progress) {
                case RequestReader::Progress::Header:
                    continue;
                case RequestReader::Progress::Done:
                    return answer();
                case RequestReader::Progress::Refused:
                    return send(plain(reader_.refusal().status, reader_.refusal().error + "\n"));
                case RequestReader::Progress::NeedMore:
                    return read();
            }
        }
    }

    void answer() {
        const std::string path = target_path(reader_.target());
        const bool get = reader_.method() == "GET";
        if (path != "/health" && path != "/metrics") return send(plain(404, "not found\n"));
        if (!get) return send(plain(405, "method not allowed\n", "GET"));
        if (path == "/metrics")
            return send(answer_text(200, "text/plain; version=0.0.4; charset=utf-8",
                                    server_.metrics_.exposition()));
        check_health();
    }

    void check_health() {
        // Whichever comes first: the probe's outcome or a second without one.
        timer_.expires_after(health_time);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec)
                self->send(plain(503, "unavailable: the data store took no write within 1 s\n"));
        });
        auto self = shared_from_this();
        server_.health_.check([self](const std::string& problem) {
            asio::post(self->socket_.get_executor(), [self, problem] {
                self->send(problem.empty() ? plain(200, "ok\n")
                                           : plain(503, "unavailable: " + problem + "\n"));
            });
        });
    }

    void send(std::string text) {
        if (answered_) return;
        answered_ = true;
        timer_.expires_after(connection_time);
        timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
            if (!ec) self->close();
        });
        out_ = std::move(text);
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](boost::system::error_code, std::size_t) {
                              boost::system::error_code ignored;
                              self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
                              self->close();
                          });
    }

    void close() {
        boost::system::error_code ignored;
        timer_.cancel();
        socket_.close(ignored);
    }

    AdminServer& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    RequestReader reader_;
    std::shared_ptr<std::size_t> open_;
    std::array<char, 2048> buffer_{};
    std::string input_;  // what the reader kept back, at most a header
    std::string out_;
    bool answered_ = false;
};

AdminServer::AdminServer(MetricsRegistry& metrics, StoreEngine& store, RequestLog& log)
    : metrics_(metrics), log_(log), health_(store) {}

AdminServer::~AdminServer() { stop(); }

std::string AdminServer::listen(const std::string& host, std::uint16_t port) {
    return start_listening(acceptor_, host, port, "listen for administration");
}

std::uint16_t AdminServer::port() const { return acceptor_.local_endpoint().port(); }

void AdminServer::start() {
    accept();
    thread_ = std::thread([this] { io_.run(); });
}

void AdminServer::stop() {
    if (!thread_.joinable()) return;
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        io_.stop();
    });
    thread_.join();
}

void AdminServer::accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning.
            log_.note("administration accept failed: " + ec.message());
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this](boost::system::error_code wait) {
                if (!wait) accept();
            });
            return;
        }
        // Past the few connections an administrator needs, the socket just closes.
        if (*open_ < most_connections) std::make_shared<Session>(*this, std::move(socket))->start();
        accept();
    });
}
