#include "service/body_limits.h"

std::uint64_t request_body_limit(const std::string& base_path, const std::string& method,
                                 const std::string& target) {
    const std::string path = target.substr(0, target.find('?'));
    return method == "POST" && path == base_path + "users.json" ? user_document_limit
                                                                : default_body_limit;
}
