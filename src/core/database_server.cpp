#include "database.h"

// Placeholder until the organisation half lands.
std::vector<Item> Database::get_server_items(const std::string&, const std::string&) { return {}; }
bool Database::add_server_item(const std::string&, std::int64_t, double, const std::string&) {
    return false;
}
bool Database::update_server_item(std::int64_t, const std::string&, std::int64_t, double,
                                  const std::string&) {
    return false;
}
bool Database::delete_server_item(std::int64_t, const std::string&) { return false; }
bool Database::sync_items(const std::string&, const std::vector<Json>&) { return false; }
