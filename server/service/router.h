#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "access/client_identity.h"
#include "service/body_limits.h"
#include "service/item_list_cache.h"
#include "service/json_response.h"
#include "store/item_store.h"
#include "store/user_store.h"

// A request as the router needs it: the transport has already checked its size and framing.
struct ServiceRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
    // The verified client certificate of the connection; null when the server checks none.
    std::shared_ptr<const ClientIdentity> identity;
};

// Turns a request for one of the endpoints under the base path into its answer.
class Router {
  public:
    Router(std::string base_path, ItemStore& items, UserStore& users,
           std::size_t answer_cache_bytes = ItemListCache::default_byte_limit);

    JsonResponse handle(const ServiceRequest& request) const;

    // The largest body a request may carry, asked once its header is read.
    std::uint64_t body_limit(const std::string& method, const std::string& target) const;

    // The get_items answers kept for reuse.
    const ItemListCache& answer_cache() const { return cache_; }

  private:
    JsonResponse get_items(const std::string& query, const ClientIdentity* identity) const;
    JsonResponse sync_items(const std::string& body, const ClientIdentity* identity) const;
    JsonResponse get_users(const ClientIdentity* identity) const;
    JsonResponse post_users(const std::string& body, const ClientIdentity* identity) const;

    std::string base_path_;
    ItemStore& items_;
    UserStore& users_;
    mutable ItemListCache cache_;
};

// The target's path, without its query; what the request log shows.
std::string target_path(const std::string& target);
