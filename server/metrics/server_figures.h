#pragma once

#include <chrono>
#include <string>

#include "metrics/metrics_registry.h"

// The figures the server counts, all named here, in server_metrics(). Labels take values
// from small fixed sets only.
namespace server_figures {

// Names every family, so a scraper sees each one (at 0) from the start.
void declare();

// inventory_requests_total{endpoint,status} and inventory_request_duration_seconds{endpoint}:
// one answered request of the service (not of the administration listener).
void count_request(const std::string& endpoint, int status,
                   std::chrono::steady_clock::duration elapsed);
// inventory_connections_refused_total{reason}: closed before its handshake; reason is the
// option of the cap or rule (max-connections, max-connections-per-address,
// proxy-protocol-from).
void count_refused_connection(const std::string& reason);
// inventory_handshakes_refused_total{reason}: a TLS handshake refused or failed.
void count_refused_handshake(const std::string& reason);

// inventory_answer_cache_hits_total, inventory_answer_cache_misses_total.
MetricCounter& answer_cache_hits();
MetricCounter& answer_cache_misses();
// The store's counts (retries, unavailable answers, commits of unknown outcome) are the engine's
// own, shown as inventory_store_*_total by the server's start-up.

}  // namespace server_figures
