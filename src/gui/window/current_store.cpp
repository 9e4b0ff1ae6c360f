#include "gui/window/current_store.h"

#include <QString>

#include "gui/widgets/message_boxes.h"

CurrentStore::CurrentStore(ServerSettings server) : server_(std::move(server)) {}

CurrentStore::~CurrentStore() = default;

std::unique_ptr<Database> CurrentStore::open_store() const {
    return std::make_unique<Database>("inventory.db", server_.base_url, OrgClient(server_.ca_file));
}

bool CurrentStore::open() {
    db_ = open_store();
    return db_->is_open();
}

void CurrentStore::set_organization_id(OrganizationId organization_id) {
    organization_id_ = std::move(organization_id);
}

bool CurrentStore::renew(QWidget* window) {
    if (is_organization_mode()) return true;
    std::unique_ptr<Database> fresh = open_store();
    if (!fresh->is_open()) {
        show_open_error(window, *fresh);
        return false;
    }
    db_ = std::move(fresh);
    return true;
}

void CurrentStore::show_open_error(QWidget* window, const Database& store) {
    show_error(window, QStringLiteral("エラー"),
               QStringLiteral("データベースを開けませんでした: %1")
                   .arg(QString::fromStdString(store.last_error())));
}

void CurrentStore::close() {
    if (db_) db_->close();
}
