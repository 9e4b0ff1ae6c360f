#include <iostream>
#include <string>
#include <vector>

#include "access/client_trust.h"
#include "admin/admin_server.h"
#include "http/address_ranges.h"
#include "http/https_server.h"
#include "http/open_file_limit.h"
#include "log/request_log.h"
#include "log/time_stamp.h"
#include "metrics/metrics_registry.h"
#include "metrics/server_figures.h"
#include "server_options.h"
#include "service/router.h"
#include "store/item_store.h"
#include "store/store_copy.h"
#include "store/user_store.h"
#include "store_opening.h"

namespace {

// Why the server cannot start, on standard error, stamped as every line of its log is.
int fail(const std::string& why) {
    std::cerr << time_stamp(std::chrono::system_clock::now()) << " inventory-server: " << why
              << std::endl;
    return 1;
}

// The store's own counts, read when the figures are written.
std::vector<MetricsRegistry::GaugeHandle> store_counters(const StoreEngine& store) {
    const StoreCounters& counters = store.counters();
    MetricsRegistry& metrics = server_metrics();
    const auto read = [](const std::atomic<std::uint64_t>& value) {
        return [&value] { return std::optional<double>(static_cast<double>(value.load())); };
    };
    std::vector<MetricsRegistry::GaugeHandle> figures;
    figures.push_back(metrics.observed_counter(
        "inventory_store_retries_total",
        "Transactions run again: after a conflict, or on a fresh connection after one was lost.",
        read(counters.reruns)));
    figures.push_back(metrics.observed_counter(
        "inventory_store_unavailable_total",
        "Store calls that came to unavailable (answered 503), whatever the cause.",
        read(counters.unavailable)));
    figures.push_back(metrics.observed_counter(
        "inventory_store_commit_outcome_unknown_total",
        "Writes answered 503 with their commit's outcome unknown: the one 503 that may have "
        "been stored.",
        read(counters.commit_unknown)));
    figures.push_back(metrics.observed_counter(
        "inventory_store_commits_found_total",
        "Writes whose commit was cut off and then found stored by their request key.",
        read(counters.commits_found)));
    return figures;
}

// What the figures say about the process itself.
std::vector<MetricsRegistry::GaugeHandle> process_figures() {
    MetricsRegistry& metrics = server_metrics();
    const double started =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::vector<MetricsRegistry::GaugeHandle> figures;
    figures.push_back(metrics.gauge("inventory_build_info", "The server's version, as a label.",
                                    [] { return std::optional<double>(1); },
                                    {{"version", INVENTORY_VERSION}}));
    figures.push_back(metrics.gauge("process_start_time_seconds",
                                    "When the server started, in seconds since 1970.",
                                    [started] { return std::optional<double>(started); }));
    return figures;
}

int copy_data(const ServerOptions::CopyData& copy) {
    StoreOpening source;
    source.create = false;
    source.connections = 1;
    std::string error;
    const std::unique_ptr<StoreEngine> from = open_store(copy.from, source, error);
    if (!from) {
        std::cerr << "inventory-server: cannot open the source, " << data_label(copy.from) << ": "
                  << error << std::endl;
        return 1;
    }
    StoreOpening target;
    target.connections = 1;
    const std::unique_ptr<StoreEngine> to = open_store(copy.to, target, error);
    if (!to) {
        std::cerr << "inventory-server: cannot open the target, " << data_label(copy.to) << ": "
                  << error << std::endl;
        return 1;
    }
    CopyCounts counts;
    error = copy_store(*from, *to, counts);
    if (!error.empty()) {
        std::cerr << "inventory-server: nothing copied: " << error << std::endl;
        return 1;
    }
    std::cout << "inventory-server: copied " << counts.items << " items of " << counts.organizations
              << " organisations and " << counts.users << " user records" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedOptions parsed =
        parse_server_options(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::cout << server_usage();
        return 0;
    }
    if (parsed.version) {
        std::cout << server_version() << "\n";
        return 0;
    }
    if (!parsed.options) {
        std::cerr << "inventory-server: " << parsed.error << "\n" << server_usage();
        return 2;
    }
    const ServerOptions& options = *parsed.options;
    if (options.copy_data) return copy_data(*options.copy_data);

    RequestLog log(std::cout);
    log.note(options_summary(options));
    std::string error = reserve_descriptors(
        descriptors_needed(options.bounds.max_connections, worker_threads(options)));
    if (!error.empty()) return fail(error);
    server_figures::declare();
    const std::vector<MetricsRegistry::GaugeHandle> figures = process_figures();
    StoreOpening opening;
    // Two for each worker: one for its version read under way, which its event loop answers,
    // one for what it reads or writes while it waits.
    opening.connections = 2 * worker_threads(options);
    opening.note = [&log](const std::string& text) { log.note("inventory-server: " + text); };
    opening.serve_while_unreachable = true;
    const std::unique_ptr<StoreEngine> store = open_store(options.data, opening, error);
    if (!store) return fail("cannot open " + data_label(options.data) + ": " + error);
    store->set_request_time(std::chrono::seconds(options.request_time_seconds));
    const std::vector<MetricsRegistry::GaugeHandle> store_figures = store_counters(*store);
    ItemStore items(*store, options.quotas);
    UserStore users(*store, options.quotas);
    AnswerSettings answers;
    answers.cache_bytes = options.answer_cache_bytes;
    answers.budget_bytes = options.answer_budget_bytes;
    answers.compression = options.compression;
    const Router router(options.base_path, items, users, answers,
                        [&log](const std::string& text) { log.note(text); });
    std::unique_ptr<ClientTrust> trust;
    if (!options.client_ca_file.empty()) {
        trust = ClientTrust::load({options.client_ca_file, options.client_crl_file}, log, error);
        if (!trust) return fail(error);
    }
    HttpsServer server(router, log, options.limits, options.bounds, trust.get());
    if (!options.proxy_protocol_from.empty())
        server.accept_proxy_headers_from(*AddressRanges::parse(options.proxy_protocol_from));
    error = server.listen(options.host, options.port, options.cert_file, options.key_file);
    if (!error.empty()) return fail(error);
    std::optional<AdminServer> admin;
    if (!options.admin_host.empty()) {
        admin.emplace(server_metrics(), *store, log);
        error = admin->listen(options.admin_host, options.admin_port);
        if (!error.empty()) return fail(error);
    }
    if (!trust)
        log.note(
            "warning: no --client-ca: anyone who can reach this server can read and change "
            "every organisation's items and accounts; give --client-ca FILE to admit only "
            "the certificates of your organisations' CA");
    if (admin) {
        log.note("inventory-server: administration on http://" +
                 endpoint_text(options.admin_host, admin->port()) +
                 "/ (GET /health, GET /metrics; plain HTTP, keep it off public networks)");
        admin->start();
    }
    log.note("inventory-server: listening on https://" +
             endpoint_text(options.host, server.port()) + options.base_path);
    server.handle_signals();
    server.run(worker_threads(options));
    if (admin) admin->stop();
    log.note("inventory-server: stopped");
    return 0;
}
