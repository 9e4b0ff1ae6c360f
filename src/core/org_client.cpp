#include "org_client.h"

#include <utility>

#ifndef INVENTORY_SERVER_URL
#define INVENTORY_SERVER_URL "https://localhost:8443/inventory/"
#endif

std::string default_server_url() {
    std::string url = INVENTORY_SERVER_URL;
    if (url.empty() || url.back() != '/') url += '/';
    return url;
}

OrgClient::OrgClient(std::string ca_file) : ca_file_(std::move(ca_file)) {}

// Placeholder until the HTTPS client lands.
HttpResult OrgClient::get(const std::string&) const { return {std::nullopt, "not built yet"}; }
HttpResult OrgClient::post_json(const std::string&, const std::string&) const {
    return {std::nullopt, "not built yet"};
}
std::string OrgClient::query_value(const std::string& value) { return value; }
