#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "access/client_identity.h"
#include "http/json_response.h"

// Runs one step of a request's work on the thread of its connection; may be called from any
// thread. A step for a server that has stopped is dropped.
using Resume = std::function<void(std::function<void()> step)>;
// Takes a request's answer, once, on the thread of its connection.
using Reply = std::function<void(JsonResponse)>;

// A request as the service needs it: the transport has already checked its size and framing.
struct ServiceRequest {
    std::string method;
    std::string target;  // path and query, as sent
    std::string body;
    // The verified client certificate of the connection; null when the server checks none.
    std::shared_ptr<const ClientIdentity> identity;
    // The Accept-Encoding fields, joined by ", "; nullopt when the request has none.
    std::optional<std::string> accept_encoding;
    // Where work that waited for another thread goes on; empty: on that other thread.
    Resume resume;
    // The event loop of the connection's thread, for work that waits without keeping the thread
    // waiting; none for a caller without one.
    boost::asio::any_io_executor executor;
};

// What the transport asks of the service above it, the only way it reaches it.
class RequestHandler {
  public:
    virtual ~RequestHandler() = default;

    // Answers through reply: before this returns, or later from a step given to
    // request.resume, so the thread of the connection is free meanwhile.
    virtual void handle(ServiceRequest request, Reply reply) const = 0;

    // The largest body a request may carry, asked once its header is read.
    virtual std::uint64_t body_limit(const std::string& method,
                                     const std::string& target) const = 0;

    // The endpoint a path names, from a small fixed set ("other" for any path it does not
    // serve): what requests are counted by.
    virtual std::string endpoint_name(const std::string& path) const = 0;
};

// Runs the step through resume, or at once when there is none.
inline void resume_with(const Resume& resume, std::function<void()> step) {
    if (resume)
        resume(std::move(step));
    else
        step();
}

// The target's path, without its query; what the request log shows.
inline std::string target_path(const std::string& target) {
    return target.substr(0, target.find('?'));
}
