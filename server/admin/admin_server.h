#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "admin/health_probe.h"
#include "log/request_log.h"
#include "metrics/metrics_registry.h"

// The administration listener: plain HTTP for a balancer's health check and a metrics scraper,
// meant for loopback or a private network (no TLS, no client check). GET /health answers 200
// when the store takes a write within a second, else 503; GET /metrics the server's figures in
// the Prometheus text format. One request per connection, a few connections at once, each
// within a few seconds; its requests are not counted among the service's.
class AdminServer {
  public:
    AdminServer(MetricsRegistry& metrics, StoreEngine& store, RequestLog& log);
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    // "" on success, else why not.
    std::string listen(const std::string& host, std::uint16_t port);
    std::uint16_t port() const;
    // Serves on a thread of its own until stop().
    void start();
    void stop();

  private:
    class Session;
    void accept();

    MetricsRegistry& metrics_;
    RequestLog& log_;
    boost::asio::io_context io_{1};
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    boost::asio::steady_timer retry_{io_};
    // After the loop: a check still running when the server goes posts its outcome into it.
    HealthProbe health_;
    std::shared_ptr<std::size_t> open_ = std::make_shared<std::size_t>(0);
    std::thread thread_;
};
