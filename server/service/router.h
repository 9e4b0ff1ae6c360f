#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "access/client_identity.h"
#include "http/json_response.h"
#include "http/request_handler.h"
#include "metrics/metrics_registry.h"
#include "service/body_limits.h"
#include "service/item_list_cache.h"
#include "store/item_store.h"
#include "store/user_store.h"

// Turns a request for one of the endpoints under the base path into its answer.
class Router : public RequestHandler {
  public:
    // note: where a line about a refusal the operator should know of (a quota) goes.
    using Note = std::function<void(const std::string&)>;

    Router(std::string base_path, ItemStore& items, UserStore& users,
           std::size_t answer_cache_bytes = ItemListCache::default_byte_limit, Note note = {});

    JsonResponse handle(const ServiceRequest& request) const override;

    // The largest body a request may carry, asked once its header is read.
    std::uint64_t body_limit(const std::string& method, const std::string& target) const override;

    std::string endpoint_name(const std::string& path) const override;

    // The get_items answers kept for reuse.
    const ItemListCache& answer_cache() const { return cache_; }

  private:
    JsonResponse get_items(const std::string& query, const ClientIdentity* identity) const;
    JsonResponse sync_items(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse get_users(const ClientIdentity* identity) const;
    JsonResponse post_users(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse outcome_response(const StoreOutcome& outcome, const char* endpoint) const;

    std::string base_path_;
    ItemStore& items_;
    UserStore& users_;
    mutable ItemListCache cache_;
    Note note_;
    // Last, so the cache outlives every read of its figures.
    MetricsRegistry::GaugeHandle cache_bytes_;
    MetricsRegistry::GaugeHandle cache_entries_;
};
