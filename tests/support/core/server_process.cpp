#include "support/core/server_process.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/core/work_dir.h"

namespace {

constexpr auto startup_limit = std::chrono::seconds(30);
constexpr auto poll_interval = std::chrono::milliseconds(10);
constexpr const char* listening = "listening on https://127.0.0.1:";
constexpr const char* administration = "administration on http://127.0.0.1:";

std::string make_directory() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "inventory-server-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a directory for the server");
    return pattern;
}

// One TLS handshake with the test CA and no client certificate, to know the server really
// serves. A server that asks for a client certificate refuses it with an alert, which shows it
// serving just as well.
bool accepts_tls(int port, const std::string& ca_file, bool proxy_local) {
    namespace asio = boost::asio;
    try {
        asio::io_context io;
        asio::ssl::context tls(asio::ssl::context::tls_client);
        tls.load_verify_file(ca_file);
        asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
        stream.set_verify_mode(asio::ssl::verify_peer);
        stream.lowest_layer().connect(
            asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        if (proxy_local) {
            static const unsigned char local[16] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D, 0x0A, 0x51,
                                                    0x55, 0x49, 0x54, 0x0A, 0x20, 0x00, 0x00, 0x00};
            asio::write(stream.next_layer(), asio::buffer(local));
        }
        stream.handshake(asio::ssl::stream_base::client);
        boost::system::error_code ignored;
        stream.shutdown(ignored);
        return true;
    } catch (const boost::system::system_error& e) {
        return e.code().category() == asio::error::get_ssl_category() &&
               ERR_GET_REASON(static_cast<unsigned long>(e.code().value())) >= SSL_AD_REASON_OFFSET;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

std::string log_after_start(const std::string& log) {
    static const std::regex stamp(
        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}Z )");
    std::istringstream lines(log);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        std::smatch found;
        if (std::regex_search(line, found, stamp)) line = found.suffix();
        if (line.rfind("inventory-server ", 0) == 0 &&
            line.find(" starting: ") != std::string::npos)
            continue;
        kept += line + "\n";
    }
    return kept;
}

ServerProcess::ServerProcess(std::vector<std::string> extra_args,
                             const TestCertificates* certificates)
    : extra_args_(std::move(extra_args)), directory_(make_directory()) {
    data_file_ = directory_ + "/inventory-server.db";
    log_file_ = directory_ + "/server.log";
    try {
        certificates_ =
            certificates != nullptr ? *certificates : make_test_certificates(directory_);
        start();
    } catch (...) {
        std::filesystem::remove_all(directory_);
        throw;
    }
}

ServerProcess::~ServerProcess() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string ServerProcess::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::string ServerProcess::log() const {
    return file_exists(log_file_) ? read_bytes(log_file_) : std::string();
}

bool ServerProcess::wait_for_log(const std::string& text, std::size_t from) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (log().find(text, from) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(poll_interval);
    }
    return true;
}

void ServerProcess::send_signal(int signal_number) const {
    if (pid_ > 0) kill(pid_, signal_number);
}

void ServerProcess::restart() {
    stop();
    start();
}

void ServerProcess::restart(std::vector<std::string> extra_args) {
    extra_args_ = std::move(extra_args);
    restart();
}

void ServerProcess::start() {
    std::vector<std::string> args = {INVENTORY_SERVER_BIN,
                                     "--listen",
                                     "127.0.0.1:0",
                                     "--cert",
                                     certificates_.cert_file,
                                     "--key",
                                     certificates_.key_file,
                                     "--data",
                                     data_file_,
                                     "--base-path",
                                     "/inventory/"};
    args.insert(args.end(), extra_args_.begin(), extra_args_.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Each start writes a fresh log, so a restart does not find the old listening line.
    write_bytes(log_file_, "");
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error(std::string("cannot start ") + INVENTORY_SERVER_BIN);
    if (pid_ == 0) {
        // Only async-signal-safe calls until exec. The server goes when the test process does,
        // even when that one is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        const int log = open(log_file_.c_str(), O_WRONLY | O_APPEND);
        if (log < 0) _exit(127);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        close(log);
        execv(argv[0], argv.data());
        _exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + startup_limit;
    for (;;) {
        const std::string text = log();
        const auto at = text.find(listening);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = std::atoi(text.c_str() + at + std::char_traits<char>::length(listening));
            const auto admin = text.find(administration);
            admin_port_ = admin == std::string::npos
                              ? 0
                              : std::atoi(text.c_str() + admin +
                                          std::char_traits<char>::length(administration));
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("inventory-server exited at start:\n" + text);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            stop();
            throw std::runtime_error("inventory-server did not start:\n" + text);
        }
        std::this_thread::sleep_for(poll_interval);
    }
    base_url_ = url("/inventory/");
    const bool proxied = std::find(extra_args_.begin(), extra_args_.end(),
                                   "--proxy-protocol-from") != extra_args_.end();
    if (!accepts_tls(port_, certificates_.ca_file, proxied)) {
        stop();
        throw std::runtime_error("inventory-server does not accept TLS:\n" + log());
    }
}

void ServerProcess::kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(poll_interval);
    }
    pid_ = -1;
}
