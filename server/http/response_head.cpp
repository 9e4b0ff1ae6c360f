#include "http/response_head.h"

#include <boost/beast/http/status.hpp>
#include <ostream>  // Beast's string_view needs the whole stream type

namespace http = boost::beast::http;

const std::string continue_head = "HTTP/1.1 100 Continue\r\n\r\n";

std::string response_head(const JsonResponse& response, bool keep_alive) {
    const auto status = static_cast<unsigned>(response.status);
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += std::string(http::obsolete_reason(http::int_to_status(status)));
    head += "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\n";
    if (!response.allow.empty()) head += "Allow: " + response.allow + "\r\n";
    if (!response.content_encoding.empty())
        head += "Content-Encoding: " + response.content_encoding + "\r\n";
    if (response.varies_by_encoding) head += "Vary: Accept-Encoding\r\n";
    if (!keep_alive) head += "Connection: close\r\n";
    head += "Content-Length: " + std::to_string(response.body().size()) + "\r\n\r\n";
    return head;
}
