#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include "core/store/database.h"
#include "gui/dialogs/add_item_dialog.h"
#include "gui/dialogs/edit_item_dialog.h"
#include "gui/window/inventory_app.h"
#include "support/core/server_process.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

void click(InventoryApp& app, const char* button) { app.findChild<QPushButton*>(button)->click(); }

void select_first_row(InventoryApp& app) {
    auto* table = app.findChild<QTableView*>("table");
    table->setCurrentIndex(table->model()->index(0, 0));
}

// What another client of the organisation sees on the server, one row per item.
QStringList server_rows(Database& store, const std::string& organization_id) {
    QStringList rows;
    for (const Item& item : store.get_items(organization_id)) {
        QStringList cells;
        for (const ItemValue& value : item) cells << QString::fromStdString(display_text(value));
        rows << cells.join("|");
    }
    return rows;
}

TEST(OrganizationMode, WindowChangesReachTheServerAndTheTableReloadsFromIt) {
    WorkDir dir;
    ServerProcess server;
    const ServerSettings settings{server.base_url(), server.ca_file()};
    Database other_client("other.db", server.base_url(), OrgClient(server.ca_file()));
    ASSERT_TRUE(other_client.add_item("south item", 1, 1.0, std::string("南")));

    auto app = start_app({"tester", "secret", std::string("北 & co"), true}, settings);
    ASSERT_TRUE(app->is_ready());
    ASSERT_TRUE(app->is_organization_mode());
    EXPECT_TRUE(table_rows(*app).isEmpty());

    ModalScript script;
    script.dialog<AddItemDialog>([](AddItemDialog* dialog) {
        set_line_edit(dialog, "name_input", "インク");
        set_line_edit(dialog, "quantity_input", "2");
        set_line_edit(dialog, "price_input", "5");
        dialog->accept();
    });
    click(*app, "add_button");
    script.expect_done();

    const QStringList added = server_rows(other_client, "北 & co");
    ASSERT_EQ(added.size(), 1);
    const QString id = added[0].section('|', 0, 0);
    EXPECT_EQ(added[0], id + "|インク|2|5.0|北 & co");
    EXPECT_EQ(table_rows(*app), QStringList({id + "|インク|2|5.0"}));

    select_first_row(*app);
    script.dialog<EditItemDialog>([](EditItemDialog* dialog) {
        set_line_edit(dialog, "name_input", "青インク");
        set_line_edit(dialog, "quantity_input", "4");
        dialog->accept();
    });
    click(*app, "edit_button");
    script.expect_done();

    EXPECT_EQ(server_rows(other_client, "北 & co"), QStringList({id + "|青インク|4|5.0|北 & co"}));
    EXPECT_EQ(table_rows(*app), QStringList({id + "|青インク|4|5.0"}));

    auto* search = app->findChild<QLineEdit*>("search_input");
    search->setText("赤");
    EXPECT_TRUE(table_rows(*app).isEmpty());
    search->setText(id);
    EXPECT_EQ(table_rows(*app), QStringList({id + "|青インク|4|5.0"}));
    search->clear();

    select_first_row(*app);
    click(*app, "delete_button");

    EXPECT_TRUE(table_rows(*app).isEmpty());
    EXPECT_TRUE(server_rows(other_client, "北 & co").isEmpty());
    EXPECT_EQ(server_rows(other_client, "南").size(), 1);
    EXPECT_TRUE(Database().get_items().empty()) << "nothing reaches the local table";
}

}  // namespace
