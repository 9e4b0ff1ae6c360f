#include "metrics/metrics_registry.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/number_text.h"

namespace {

std::string value_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    return number_text(value);
}

std::string escaped(const std::string& text, bool quotes) {
    std::string out;
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quotes)
            out += "\\\"";
        else
            out += c;
    }
    return out;
}

std::string labels_text(const MetricLabels& labels, const std::string& extra_name = {},
                        const std::string& extra_value = {}) {
    if (labels.empty() && extra_name.empty()) return {};
    std::string text = "{";
    for (const auto& [name, value] : labels) {
        if (text.size() > 1) text += ",";
        text += name + "=\"" + escaped(value, true) + "\"";
    }
    if (!extra_name.empty()) {
        if (text.size() > 1) text += ",";
        text += extra_name + "=\"" + extra_value + "\"";
    }
    return text + "}";
}

}  // namespace

MetricHistogram::MetricHistogram(std::vector<double> bounds)
    : bounds_(std::move(bounds)),
      buckets_(std::make_unique<std::atomic<std::uint64_t>[]>(bounds_.size() + 1)) {
    std::sort(bounds_.begin(), bounds_.end());
}

void MetricHistogram::observe(double value) {
    const auto bucket = std::lower_bound(bounds_.begin(), bounds_.end(), value) - bounds_.begin();
    buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
    count_.fetch_add(1, std::memory_order_relaxed);
    if (value > 0)
        sum_micros_.fetch_add(static_cast<std::uint64_t>(std::llround(value * 1e6)),
                              std::memory_order_relaxed);
}

std::vector<std::uint64_t> MetricHistogram::bucket_counts() const {
    std::vector<std::uint64_t> counts(bounds_.size() + 1);
    for (std::size_t i = 0; i < counts.size(); ++i)
        counts[i] = buckets_[i].load(std::memory_order_relaxed);
    return counts;
}

double MetricHistogram::sum() const {
    return static_cast<double>(sum_micros_.load(std::memory_order_relaxed)) / 1e6;
}

MetricsRegistry::GaugeHandle::GaugeHandle(GaugeHandle&& other) noexcept
    : registry_(std::exchange(other.registry_, nullptr)), id_(other.id_) {}

MetricsRegistry::GaugeHandle& MetricsRegistry::GaugeHandle::operator=(
    GaugeHandle&& other) noexcept {
    if (this != &other) {
        release();
        registry_ = std::exchange(other.registry_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void MetricsRegistry::GaugeHandle::release() {
    if (registry_ != nullptr) registry_->drop_gauge(id_);
    registry_ = nullptr;
}

MetricsRegistry::Family& MetricsRegistry::family(const std::string& name, const std::string& help,
                                                 Kind kind) {
    for (const auto& family : families_) {
        if (family->name != name) continue;
        if (family->kind != kind)
            throw std::logic_error("metric " + name + " is already of another type");
        return *family;
    }
    families_.push_back(std::make_unique<Family>(Family{name, help, kind, {}, {}, {}}));
    return *families_.back();
}

MetricCounter& MetricsRegistry::counter(const std::string& name, const std::string& help,
                                        const MetricLabels& labels) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& slot = family(name, help, Kind::Counter).counters[labels];
    if (!slot) slot = std::make_unique<MetricCounter>();
    return *slot;
}

MetricHistogram& MetricsRegistry::histogram(const std::string& name, const std::string& help,
                                            const std::vector<double>& bounds,
                                            const MetricLabels& labels) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& slot = family(name, help, Kind::Histogram).histograms[labels];
    if (!slot) slot = std::make_unique<MetricHistogram>(bounds);
    return *slot;
}

MetricsRegistry::GaugeHandle MetricsRegistry::gauge(const std::string& name,
                                                    const std::string& help,
                                                    std::function<std::optional<double>()> read,
                                                    const MetricLabels& labels) {
    return read_by(Kind::Gauge, name, help, std::move(read), labels);
}

MetricsRegistry::GaugeHandle MetricsRegistry::observed_counter(
    const std::string& name, const std::string& help, std::function<std::optional<double>()> read,
    const MetricLabels& labels) {
    return read_by(Kind::Counter, name, help, std::move(read), labels);
}

MetricsRegistry::GaugeHandle MetricsRegistry::read_by(Kind kind, const std::string& name,
                                                      const std::string& help,
                                                      std::function<std::optional<double>()> read,
                                                      const MetricLabels& labels) {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint64_t id = next_gauge_++;
    // A newer owner of the same series takes it over (a server made again in one process).
    family(name, help, kind).gauges[labels] = Gauge{id, std::move(read)};
    return GaugeHandle(this, id);
}

void MetricsRegistry::describe(const std::string& name, const std::string& help, Kind kind) {
    std::lock_guard<std::mutex> guard(lock_);
    family(name, help, kind);
}

void MetricsRegistry::drop_gauge(std::uint64_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& family : families_) {
        for (auto entry = family->gauges.begin(); entry != family->gauges.end(); ++entry) {
            if (entry->second.id != id) continue;
            family->gauges.erase(entry);
            return;
        }
    }
}

std::string MetricsRegistry::exposition() const {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    for (const auto& family : families_) {
        static const char* const kinds[] = {"counter", "gauge", "histogram"};
        std::string series;
        for (const auto& [labels, counter] : family->counters)
            series +=
                family->name + labels_text(labels) + " " + std::to_string(counter->value()) + "\n";
        for (const auto& [labels, gauge] : family->gauges) {
            const std::optional<double> value = gauge.read();
            if (value)
                series += family->name + labels_text(labels) + " " + value_text(*value) + "\n";
        }
        for (const auto& [labels, histogram] : family->histograms) {
            const std::vector<std::uint64_t> counts = histogram->bucket_counts();
            std::uint64_t cumulative = 0;
            for (std::size_t i = 0; i < counts.size(); ++i) {
                cumulative += counts[i];
                const std::string bound =
                    i < histogram->bounds().size() ? value_text(histogram->bounds()[i]) : "+Inf";
                series += family->name + "_bucket" + labels_text(labels, "le", bound) + " " +
                          std::to_string(cumulative) + "\n";
            }
            series += family->name + "_sum" + labels_text(labels) + " " +
                      value_text(histogram->sum()) + "\n";
            // The count as the buckets add up, so a scrape never sees them disagree.
            series += family->name + "_count" + labels_text(labels) + " " +
                      std::to_string(cumulative) + "\n";
        }
        if (series.empty() && family->kind == Kind::Gauge) continue;
        text += "# HELP " + family->name + " " + escaped(family->help, false) + "\n";
        text += "# TYPE " + family->name + " " + kinds[static_cast<int>(family->kind)] + "\n";
        text += series;
    }
    return text;
}

MetricsRegistry& server_metrics() {
    static MetricsRegistry registry;
    return registry;
}

const std::vector<double>& duration_buckets() {
    static const std::vector<double> bounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1,
                                               0.25,  0.5,    1,     2.5,  5,     10,   30};
    return bounds;
}
