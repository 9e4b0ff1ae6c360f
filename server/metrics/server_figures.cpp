#include "metrics/server_figures.h"

#include <map>
#include <utility>

namespace server_figures {

namespace {

constexpr const char* requests = "inventory_requests_total";
constexpr const char* requests_help = "Requests answered, by endpoint and status.";
constexpr const char* durations = "inventory_request_duration_seconds";
constexpr const char* durations_help =
    "Time from a request's header to the end of its answer, by endpoint.";
constexpr const char* refused_connections = "inventory_connections_refused_total";
constexpr const char* refused_connections_help =
    "Connections closed before their TLS handshake, by the cap or rule refusing them.";
constexpr const char* refused_handshakes = "inventory_handshakes_refused_total";
constexpr const char* refused_handshakes_help = "TLS handshakes refused or failed, by reason.";

}  // namespace

void declare() {
    MetricsRegistry& metrics = server_metrics();
    metrics.describe(requests, requests_help, MetricsRegistry::Kind::Counter);
    metrics.describe(durations, durations_help, MetricsRegistry::Kind::Histogram);
    metrics.describe(refused_connections, refused_connections_help, MetricsRegistry::Kind::Counter);
    metrics.describe(refused_handshakes, refused_handshakes_help, MetricsRegistry::Kind::Counter);
    answer_cache_hits();
    answer_cache_misses();
}

void count_request(const std::string& endpoint, int status,
                   std::chrono::steady_clock::duration elapsed) {
    // Each worker keeps the series it has counted into: counters and histograms live as long as
    // the registry, and this way a request takes no lock of the registry's.
    struct Series {
        MetricCounter* requests;
        MetricHistogram* durations;
    };
    thread_local std::map<std::pair<std::string, int>, Series> known;
    auto found = known.find({endpoint, status});
    if (found == known.end()) {
        MetricsRegistry& metrics = server_metrics();
        const Series series{
            &metrics.counter(requests, requests_help,
                             {{"endpoint", endpoint}, {"status", std::to_string(status)}}),
            &metrics.histogram(durations, durations_help, duration_buckets(),
                               {{"endpoint", endpoint}})};
        found = known.emplace(std::make_pair(endpoint, status), series).first;
    }
    found->second.requests->add();
    found->second.durations->observe(std::chrono::duration<double>(elapsed).count());
}

void count_refused_connection(const std::string& reason) {
    server_metrics()
        .counter(refused_connections, refused_connections_help, {{"reason", reason}})
        .add();
}

void count_refused_handshake(const std::string& reason) {
    server_metrics()
        .counter(refused_handshakes, refused_handshakes_help, {{"reason", reason}})
        .add();
}

MetricCounter& answer_cache_hits() {
    static MetricCounter& counter =
        server_metrics().counter("inventory_answer_cache_hits_total",
                                 "get_items answers served with bytes already made: kept, or being "
                                 "written to another client.");
    return counter;
}

MetricCounter& answer_cache_misses() {
    static MetricCounter& counter = server_metrics().counter(
        "inventory_answer_cache_misses_total",
        "get_items answers built from the data store or compressed for it, or waiting for those.");
    return counter;
}

}  // namespace server_figures
