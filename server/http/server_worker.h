#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http/connection_caps.h"
#include "http/https_session.h"

// One worker thread with its own event loop and the connections handed to it. Nothing is
// shared between workers but the server's services, so a request never waits for a lock of
// another thread's connections. A coarse clock closes the connections whose deadline passed.
class ServerWorker {
  public:
    ServerWorker(const ConnectionServices& services, std::chrono::milliseconds clock_period);
    ~ServerWorker();
    ServerWorker(const ServerWorker&) = delete;
    ServerWorker& operator=(const ServerWorker&) = delete;

    // Where the sockets handed to adopt() must be made.
    boost::asio::io_context& io() { return io_; }
    // From any thread: serves the connection on this worker from now on (see HttpsSession).
    void adopt(boost::asio::ip::tcp::socket socket, std::string peer, std::string client_address,
               ConnectionCaps::Ticket ticket, bool from_balancer = false);
    // Connections handed over and not yet gone.
    std::size_t load() const { return link_.load.load(); }

    void start();
    // From any thread: stops the loop; join() then waits for the thread.
    void stop();
    void join();

  private:
    void serve(boost::asio::ip::tcp::socket socket, std::string peer, std::string client_address,
               ConnectionCaps::Ticket ticket, bool from_balancer);
    void run();
    void check_deadlines();

    // Steps handed to this worker from other threads, until it stops.
    struct Inbox {
        explicit Inbox(boost::asio::io_context* loop) : io(loop) {}
        std::mutex lock;
        boost::asio::io_context* io;
    };

    const ConnectionServices& services_;
    std::chrono::milliseconds clock_period_;
    // Before the loop, so the connections its handlers hold can leave the load when it goes.
    WorkerLink link_;
    // One thread runs it: no locking between its handlers.
    boost::asio::io_context io_{1};
    std::shared_ptr<Inbox> inbox_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    boost::asio::steady_timer clock_;
    std::vector<std::weak_ptr<HttpsSession>> connections_;
    std::thread thread_;
};
