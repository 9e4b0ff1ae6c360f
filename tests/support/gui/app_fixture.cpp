#include "support/gui/app_fixture.h"

#include <gtest/gtest.h>

#include <QTableView>

#include "core/accounts/user_manager.h"
#include "gui/dialogs/login_dialog.h"
#include "support/gui/modal_script.h"

namespace {

std::string registry_url(std::string url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::unique_ptr<InventoryApp> start_app(const TestLogin& login, const ServerSettings& server) {
    if (login.register_first) {
        UserManager registry(registry_url(server.base_url), OrgClient(server.ca_file));
        EXPECT_TRUE(registry.register_user(login.username, login.password, login.organization_id))
            << "could not register " << login.username;
    }

    ModalScript script;
    script.dialog<LoginDialog>([login](LoginDialog* dialog) {
        set_line_edit(dialog, "username_input", QString::fromStdString(login.username));
        set_line_edit(dialog, "password_input", QString::fromStdString(login.password));
        set_line_edit(dialog, "organization_id_input",
                      QString::fromStdString(login.organization_id.value_or("")));
        dialog->accept();
    });
    auto app = std::make_unique<InventoryApp>(server);
    script.expect_done();
    EXPECT_TRUE(app->is_ready()) << "the main window did not start";
    return app;
}

QStringList table_rows(InventoryApp& app) {
    auto* table = app.findChild<QTableView*>("table");
    QStringList rows;
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            cells << table->model()->index(row, column).data().toString();
        rows << cells.join("|");
    }
    return rows;
}
