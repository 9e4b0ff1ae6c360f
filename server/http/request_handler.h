#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "access/client_identity.h"
#include "http/json_response.h"

// A request as the service needs it: the transport has already checked its size and framing.
struct ServiceRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
    // The verified client certificate of the connection; null when the server checks none.
    std::shared_ptr<const ClientIdentity> identity;
};

// What the transport asks of the service above it, the only way it reaches it.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;

    virtual JsonResponse handle(const ServiceRequest& request) const = 0;

    // The largest body a request may carry, asked once its header is read.
    virtual std::uint64_t body_limit(const std::string& method,
                                     const std::string& target) const = 0;

    // The endpoint a path names, from a small fixed set ("other" for any path it does not
    // serve): what requests are counted by.
    virtual std::string endpoint_name(const std::string& path) const = 0;
};

// The target's path, without its query; what the request log shows.
inline std::string target_path(const std::string& target) {
    return target.substr(0, target.find('?'));
}
