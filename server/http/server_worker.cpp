#include "http/server_worker.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace asio = boost::asio;

ServerWorker::ServerWorker(const ConnectionServices& services,
                           std::chrono::milliseconds clock_period)
    : services_(services),
      clock_period_(clock_period),
      inbox_(std::make_shared<Inbox>(&io_)),
      work_(asio::make_work_guard(io_)),
      clock_(io_) {
    link_.resume = [inbox = inbox_](std::function<void()> step) {
        std::lock_guard<std::mutex> guard(inbox->lock);
        if (inbox->io != nullptr) asio::post(*inbox->io, std::move(step));
    };
}

ServerWorker::~ServerWorker() {
    stop();
    join();
    // Connections still waiting for the service go before their sockets' loop.
    link_.waiting.clear();
}

void ServerWorker::adopt(asio::ip::tcp::socket socket, std::string peer, std::string client_address,
                         ConnectionCaps::Ticket ticket, bool from_balancer) {
    ++link_.load;
    asio::post(io_, [this, socket = std::move(socket), peer = std::move(peer),
                     client_address = std::move(client_address), ticket = std::move(ticket),
                     from_balancer]() mutable {
        serve(std::move(socket), std::move(peer), std::move(client_address), std::move(ticket),
              from_balancer);
    });
}

void ServerWorker::serve(asio::ip::tcp::socket socket, std::string peer, std::string client_address,
                         ConnectionCaps::Ticket ticket, bool from_balancer) {
    std::shared_ptr<HttpsSession> connection;
    try {
        connection = std::make_shared<HttpsSession>(std::move(socket), std::move(peer),
                                                    std::move(client_address), services_,
                                                    std::move(ticket), link_, from_balancer);
    } catch (const std::exception& e) {
        --link_.load;
        services_.log.note(std::string("connection dropped: ") + e.what());
        return;
    }
    connections_.push_back(connection);
    connection->start();
}

void ServerWorker::start() {
    check_deadlines();
    thread_ = std::thread([this] { run(); });
}

void ServerWorker::run() {
    for (;;) {
        try {
            io_.run();
            return;
        } catch (const std::exception& e) {
            // Only that connection's handler is lost; the others go on.
            services_.log.note(std::string("connection failed: ") + e.what());
        }
    }
}

void ServerWorker::stop() {
    {
        std::lock_guard<std::mutex> guard(inbox_->lock);
        inbox_->io = nullptr;
    }
    io_.stop();
}

void ServerWorker::join() {
    if (thread_.joinable()) thread_.join();
}

void ServerWorker::check_deadlines() {
    const auto now = HttpsSession::Clock::now();
    connections_.erase(std::remove_if(connections_.begin(), connections_.end(),
                                      [now](const std::weak_ptr<HttpsSession>& entry) {
                                          const auto connection = entry.lock();
                                          return !connection || !connection->check_deadline(now);
                                      }),
                       connections_.end());
    clock_.expires_after(clock_period_);
    clock_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) check_deadlines();
    });
}
