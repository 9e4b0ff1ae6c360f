#include "metrics/metrics_registry.h"

#include <gtest/gtest.h>

namespace {

TEST(MetricsRegistryTest, WritesThePrometheusTextFormat) {
    MetricsRegistry metrics;
    metrics.describe("app_refused_total", "Refused, by reason.", MetricsRegistry::Kind::Counter);
    metrics.counter("app_requests_total", "Requests.\nBy status.", {{"status", "200"}}).add(2);
    metrics.counter("app_requests_total", "Requests.", {{"status", "404"}}).add();
    metrics.counter("app_requests_total", "Requests.", {{"status", "200"}}).add();
    metrics.counter("app_odd_total", "Odd labels.", {{"path", "a\"b\\c\nd"}}).add();
    MetricHistogram& durations =
        metrics.histogram("app_seconds", "Durations.", {0.5, 0.1, 1}, {{"endpoint", "x"}});
    for (const double value : {0.05, 0.1, 0.7, 3.0}) durations.observe(value);
    MetricsRegistry::GaugeHandle kept =
        metrics.gauge("app_open", "Open.", [] { return std::optional<double>(7); });
    MetricsRegistry::GaugeHandle empty =
        metrics.gauge("app_age_seconds", "Age.", [] { return std::optional<double>(); });
    {
        MetricsRegistry::GaugeHandle gone =
            metrics.gauge("app_gone", "Gone.", [] { return std::optional<double>(1.25); });
        EXPECT_NE(metrics.exposition().find("app_gone 1.25\n"), std::string::npos);
    }
    EXPECT_EQ(metrics.exposition(),
              "# HELP app_refused_total Refused, by reason.\n"
              "# TYPE app_refused_total counter\n"
              "# HELP app_requests_total Requests.\\nBy status.\n"
              "# TYPE app_requests_total counter\n"
              "app_requests_total{status=\"200\"} 3\n"
              "app_requests_total{status=\"404\"} 1\n"
              "# HELP app_odd_total Odd labels.\n"
              "# TYPE app_odd_total counter\n"
              "app_odd_total{path=\"a\\\"b\\\\c\\nd\"} 1\n"
              "# HELP app_seconds Durations.\n"
              "# TYPE app_seconds histogram\n"
              "app_seconds_bucket{endpoint=\"x\",le=\"0.1\"} 2\n"
              "app_seconds_bucket{endpoint=\"x\",le=\"0.5\"} 2\n"
              "app_seconds_bucket{endpoint=\"x\",le=\"1\"} 3\n"
              "app_seconds_bucket{endpoint=\"x\",le=\"+Inf\"} 4\n"
              "app_seconds_sum{endpoint=\"x\"} 3.85\n"
              "app_seconds_count{endpoint=\"x\"} 4\n"
              "# HELP app_open Open.\n"
              "# TYPE app_open gauge\n"
              "app_open 7\n");
    EXPECT_THROW(metrics.counter("app_open", "Open."), std::logic_error);
}

}  // namespace
