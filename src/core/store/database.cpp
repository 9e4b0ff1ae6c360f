#include "core/store/database.h"

#include <utility>

Database::Database(std::string db_name, std::string server_url, OrgClient client)
    : local_(std::move(db_name)), server_(std::move(server_url), std::move(client)) {
    if (!local_.is_open()) last_error_ = local_.open_error();
}

bool Database::done(const Status& status) {
    if (!status) last_error_ = status.error();
    return status.ok();
}

ItemList Database::items_of(Result<ItemList> read) {
    if (!read) {
        last_error_ = read.error();
        return {};
    }
    return std::move(*read);
}

bool Database::create_table() { return done(local_.create_table()); }

ItemList Database::get_items(const OrganizationId& organization_id) {
    if (is_organization(organization_id)) return items_of(server_.get_items(*organization_id, {}));
    return items_of(local_.items());
}

ItemList Database::search_items(const std::string& keyword, const OrganizationId& organization_id) {
    if (keyword.empty()) return get_items(organization_id);
    if (is_organization(organization_id))
        return items_of(server_.get_items(*organization_id, keyword));
    return items_of(local_.search(keyword));
}

bool Database::add_item(const std::string& name, std::int64_t quantity, double price,
                        const OrganizationId& organization_id) {
    if (is_organization(organization_id))
        return done(server_.add(name, quantity, price, *organization_id));
    return done(local_.add(name, quantity, price));
}

bool Database::update_item(std::int64_t item_id, const std::string& name, std::int64_t quantity,
                           double price, const OrganizationId& organization_id) {
    if (is_organization(organization_id))
        return done(server_.update(item_id, name, quantity, price, *organization_id));
    return done(local_.update(item_id, name, quantity, price));
}

bool Database::delete_item(std::int64_t item_id, const OrganizationId& organization_id) {
    if (is_organization(organization_id)) return done(server_.remove(item_id, *organization_id));
    return done(local_.remove(item_id));
}

bool Database::sync_items(const std::string& organization_id, const std::vector<Json>& items) {
    return done(server_.sync_items(organization_id, items));
}

bool Database::backup_data(const std::string& backup_filename, const OrganizationId&) {
    // The organisation's items live on the server; a backup always copies the local file.
    return done(local_.back_up(backup_filename));
}

bool Database::restore_data(const std::string& backup_filename, bool overwrite) {
    kept_copy_.clear();
    Result<std::string> restored = local_.restore(backup_filename, overwrite);
    if (!restored) return done(restored.status());
    kept_copy_ = std::move(*restored);
    return true;
}

void Database::close() { local_.close(); }
