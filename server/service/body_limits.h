#pragma once

#include <cstdint>
#include <string>

// Bodies are small, but for the user document, which is posted whole with every registration.
constexpr std::uint64_t default_body_limit = 1024 * 1024;
constexpr std::uint64_t user_document_limit = 16 * 1024 * 1024;
constexpr std::uint64_t largest_body_limit = user_document_limit;

// The body limit of a request for that method and target (path and query) under the base path.
std::uint64_t request_body_limit(const std::string& base_path, const std::string& method,
                                 const std::string& target);
