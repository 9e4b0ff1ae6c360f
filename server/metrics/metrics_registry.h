#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Label names and values of one series, in the order they are written.
using MetricLabels = std::vector<std::pair<std::string, std::string>>;

// A count that only grows. Safe to add to from any thread.
class MetricCounter {
  public:
    void add(std::uint64_t amount = 1) { value_.fetch_add(amount, std::memory_order_relaxed); }
    std::uint64_t value() const { return value_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> value_{0};
};

// Observations counted into fixed buckets (upper bounds, ascending), with their sum.
class MetricHistogram {
  public:
    explicit MetricHistogram(std::vector<double> bounds);
    void observe(double value);

    const std::vector<double>& bounds() const { return bounds_; }
    // Observations at or below each bound (not cumulative), then those above the last.
    std::vector<std::uint64_t> bucket_counts() const;
    std::uint64_t count() const { return count_.load(std::memory_order_relaxed); }
    double sum() const;

  private:
    std::vector<double> bounds_;
    std::unique_ptr<std::atomic<std::uint64_t>[]> buckets_;
    std::atomic<std::uint64_t> count_{0};
    // In millionths, so it can be added to without a lock.
    std::atomic<std::uint64_t> sum_micros_{0};
};

// The figures of a process, written in the Prometheus text format. Counters and histograms are
// made on first use and live as long as the registry, so code anywhere may keep a reference to
// one; a gauge is read when the figures are written, from a function its owner registers for
// as long as a handle lives. Label values must come from a small fixed set (endpoints,
// statuses, reasons), never from what clients name (organisations, certificates).
class MetricsRegistry {
  public:
    enum class Kind { Counter, Gauge, Histogram };

    // Keeps a gauge registered; the gauge goes with it.
    class GaugeHandle {
      public:
        GaugeHandle() = default;
        GaugeHandle(MetricsRegistry* registry, std::uint64_t id) : registry_(registry), id_(id) {}
        GaugeHandle(GaugeHandle&& other) noexcept;
        GaugeHandle& operator=(GaugeHandle&& other) noexcept;
        GaugeHandle(const GaugeHandle&) = delete;
        GaugeHandle& operator=(const GaugeHandle&) = delete;
        ~GaugeHandle() { release(); }

      private:
        void release();

        MetricsRegistry* registry_ = nullptr;
        std::uint64_t id_ = 0;
    };

    MetricCounter& counter(const std::string& name, const std::string& help,
                           const MetricLabels& labels = {});
    MetricHistogram& histogram(const std::string& name, const std::string& help,
                               const std::vector<double>& bounds, const MetricLabels& labels = {});
    // read may return nothing (no CRL loaded, say): the series is then left out.
    [[nodiscard]] GaugeHandle gauge(const std::string& name, const std::string& help,
                                    std::function<std::optional<double>()> read,
                                    const MetricLabels& labels = {});

    // A counter kept elsewhere (an atomic count of another room), read the same way.
    [[nodiscard]] GaugeHandle observed_counter(const std::string& name, const std::string& help,
                                               std::function<std::optional<double>()> read,
                                               const MetricLabels& labels = {});

    // Names a family before any of its series exists, so it shows (with none) from the start.
    void describe(const std::string& name, const std::string& help, Kind kind);

    // Every series, families in the order they were first named.
    std::string exposition() const;

  private:
    struct Gauge {
        std::uint64_t id;
        std::function<std::optional<double>()> read;
    };
    struct Family {
        std::string name;
        std::string help;
        Kind kind;
        std::map<MetricLabels, std::unique_ptr<MetricCounter>> counters;
        std::map<MetricLabels, std::unique_ptr<MetricHistogram>> histograms;
        std::map<MetricLabels, Gauge> gauges;
    };

    Family& family(const std::string& name, const std::string& help, Kind kind);
    GaugeHandle read_by(Kind kind, const std::string& name, const std::string& help,
                        std::function<std::optional<double>()> read, const MetricLabels& labels);
    void drop_gauge(std::uint64_t id);

    mutable std::mutex lock_;
    std::vector<std::unique_ptr<Family>> families_;
    std::uint64_t next_gauge_ = 1;
};

// The registry of this server process: what the transport, the service and the store count,
// and what the administration listener's /metrics shows.
MetricsRegistry& server_metrics();

// Upper bounds in seconds for request durations.
const std::vector<double>& duration_buckets();
