#include "database.h"

// Placeholder until the local store lands.
Database::Database(std::string db_name, std::string server_url, OrgClient client)
    : db_name_(std::move(db_name)), server_url_(std::move(server_url)), client_(std::move(client)) {}
Database::~Database() = default;
bool Database::create_table() { return false; }
std::vector<Item> Database::get_items(const OrganizationId&) { return {}; }
std::vector<Item> Database::search_items(const std::string&, const OrganizationId&) { return {}; }
bool Database::add_item(const std::string&, std::int64_t, double, const OrganizationId&) {
    return false;
}
bool Database::update_item(std::int64_t, const std::string&, std::int64_t, double,
                           const OrganizationId&) {
    return false;
}
bool Database::delete_item(std::int64_t, const OrganizationId&) { return false; }
bool Database::backup_data(const std::string&, const OrganizationId&) { return false; }
bool Database::restore_data(const std::string&, bool) { return false; }
void Database::close() { conn_.reset(); }
