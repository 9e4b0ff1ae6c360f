#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <limits>

#include "core/store/database.h"
#include "gui/dialogs/loading_window.h"
#include "gui/dialogs/login_dialog.h"
#include "gui/window/inventory_app.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

QStringList row_texts(QTableView* table, int row) {
    QStringList texts;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        texts << table->model()->index(row, column).data().toString();
    return texts;
}

TEST(MainWindow, BuildsTheWidgetsAndMenusInOrder) {
    WorkDir dir;
    auto app = start_app();
    ASSERT_TRUE(app->is_ready());
    EXPECT_EQ(app->windowTitle(), "在庫管理ソフトウェア 3.0");
    EXPECT_EQ(app->geometry(), QRect(100, 100, 1200, 800));
    EXPECT_EQ(app->current_user(), std::optional<std::string>("tester"));
    EXPECT_FALSE(app->is_organization_mode());
    EXPECT_TRUE(file_exists(dir.file("inventory.db")));

    auto* loading = app->findChild<LoadingWindow*>();
    ASSERT_NE(loading, nullptr);
    EXPECT_FALSE(loading->isVisible());

    auto* central = app->findChild<QWidget*>("central_widget");
    ASSERT_EQ(app->centralWidget(), central);
    auto* layout = qobject_cast<QVBoxLayout*>(central->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->objectName(), "layout");
    ASSERT_EQ(layout->count(), 3);

    auto* nav_bar = qobject_cast<QHBoxLayout*>(layout->itemAt(0)->layout());
    ASSERT_NE(nav_bar, nullptr);
    EXPECT_EQ(nav_bar->objectName(), "nav_bar");
    ASSERT_EQ(nav_bar->count(), 4);
    const struct {
        const char* name;
        const char* text;
    } buttons[] = {{"add_button", "商品を追加"},
                   {"edit_button", "商品を編集"},
                   {"delete_button", "商品を削除"}};
    for (int i = 0; i < 3; ++i) {
        auto* button = qobject_cast<QPushButton*>(nav_bar->itemAt(i)->widget());
        ASSERT_NE(button, nullptr) << i;
        EXPECT_EQ(button->objectName(), buttons[i].name);
        EXPECT_EQ(button->text(), buttons[i].text);
    }
    auto* search = qobject_cast<QLineEdit*>(nav_bar->itemAt(3)->widget());
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->objectName(), "search_input");
    EXPECT_EQ(search->placeholderText(), "検索 (商品名またはID)");

    auto* table = qobject_cast<QTableView*>(layout->itemAt(1)->widget());
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->objectName(), "table");
    EXPECT_EQ(table->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(table->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed);
    ASSERT_EQ(table->model()->columnCount(), 4);
    QStringList headers;
    for (int column = 0; column < 4; ++column)
        headers << table->model()->headerData(column, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"ID", "商品名", "数量", "価格"}));

    auto* clock = qobject_cast<QLabel*>(layout->itemAt(2)->widget());
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock->objectName(), "clock_label");
    EXPECT_EQ(clock->font().family(), "Arial");
    EXPECT_EQ(clock->font().pointSize(), 12);
    EXPECT_TRUE(
        QDateTime::fromString(clock->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
        << clock->text().toStdString();

    EXPECT_EQ(app->statusBar()->objectName(), "status_bar");
    EXPECT_EQ(app->statusBar()->currentMessage(), "Team Tessarouvine");

    EXPECT_EQ(app->menuBar()->objectName(), "menu_bar");
    QStringList menus;
    for (QAction* menu_action : app->menuBar()->actions()) {
        QString line = menu_action->text() + ":";
        for (QAction* entry : menu_action->menu()->actions()) line += " " + entry->text();
        menus << line;
    }
    EXPECT_EQ(menus,
              QStringList({"ファイル: データをバックアップ データを復旧 CSVでエクスポート 終了",
                           "設定: ユーザー管理", "ヘルプ: About"}));
}

TEST(MainWindow, QuitEntryClosesTheWindowAndTheStore) {
    WorkDir dir;
    auto app = start_app();
    ASSERT_TRUE(app->is_ready());
    app->show();
    QAction* quit = app->menuBar()->actions().at(0)->menu()->actions().at(3);
    quit->trigger();
    EXPECT_FALSE(app->isVisible());
    EXPECT_FALSE(app->db()->is_open());
}

// Ctrl+Q is the quit entry's key, from wherever the cursor is in the window, a field or a cell
// being edited in place included.
TEST(MainWindow, CtrlQQuitsFromAnyFieldOfTheWindow) {
    const struct {
        const char* focus;
        std::function<QWidget*(InventoryApp&)> place_cursor;
    } cases[] = {
        {"search box",
         [](InventoryApp& app) -> QWidget* { return app.findChild<QLineEdit*>("search_input"); }},
        {"cell editor",
         [](InventoryApp& app) -> QWidget* {
             auto* table = app.findChild<QTableView*>("table");
             const QModelIndex cell = table->model()->index(0, 1);
             table->setCurrentIndex(cell);
             table->edit(cell);
             return table->indexWidget(cell);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.focus);
        WorkDir dir;
        ASSERT_TRUE(Database().add_item("pen", 1, 1.0));
        auto app = start_app();
        QAction* quit = app->menuBar()->actions().at(0)->menu()->actions().at(3);
        EXPECT_EQ(quit->text(), "終了");
        EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        app->show();
        app->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app.get()));
        QWidget* field = c.place_cursor(*app);
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(app->isVisible());
        EXPECT_FALSE(app->db()->is_open());
    }
}

TEST(MainWindow, ShowsEveryLocalRowInDisplayForm) {
    WorkDir dir;
    {
        Database store;
        const double prices[] = {12.0, 0.5, 1e16, 1e-5, 3, std::numeric_limits<double>::infinity()};
        for (double price : prices) ASSERT_TRUE(store.add_item("item", 3, price));
    }
    auto app = start_app();
    ASSERT_TRUE(app->is_ready());
    auto* table = app->findChild<QTableView*>("table");
    ASSERT_EQ(table->model()->rowCount(), 6);
    const QStringList shown_prices = {"12.0", "0.5", "1e+16", "1e-05", "3.0", "inf"};
    for (int row = 0; row < 6; ++row)
        EXPECT_EQ(row_texts(table, row),
                  QStringList({QString::number(row + 1), "item", "3", shown_prices[row]}));
}

TEST(MainWindow, InventoryFileThatIsNotADatabaseStopsStartUpWithStatusOne) {
    WorkDir dir;
    const std::string junk = "this is not an SQLite database, keep me\n";
    write_bytes(dir.file("inventory.db"), junk);
    std::string reason;
    {
        Database probe;
        ASSERT_FALSE(probe.is_open());
        reason = probe.last_error();
    }
    ModalScript script;
    script.message_box(QMessageBox::Critical, "エラー",
                       "データベースを開けませんでした: " + QString::fromStdString(reason),
                       QMessageBox::Ok);
    InventoryApp app;
    script.expect_done();
    EXPECT_FALSE(app.is_ready());
    EXPECT_EQ(app.exit_status(), 1);
    EXPECT_EQ(read_bytes(dir.file("inventory.db")), junk);
}

TEST(MainWindow, FailedLoginShowsTheErrorThenAFreshDialogAndCancelEndsWithStatusZero) {
    WorkDir dir;
    {
        UserManager users;
        ASSERT_TRUE(users.register_user("tester", "secret"));
    }
    ModalScript script;
    script.dialog<LoginDialog>([](LoginDialog* dialog) {
        set_line_edit(dialog, "username_input", "tester");
        set_line_edit(dialog, "password_input", "wrong");
        dialog->accept();
    });
    script.message_box(QMessageBox::Critical, "エラー", "ログインに失敗しました。",
                       QMessageBox::Ok);
    script.dialog<LoginDialog>([](LoginDialog* dialog) {
        for (const char* name : {"username_input", "password_input", "organization_id_input"})
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(name)->text().isEmpty()) << name;
        dialog->reject();
    });
    InventoryApp app;
    script.expect_done();
    EXPECT_FALSE(app.is_ready());
    EXPECT_EQ(app.exit_status(), 0);
    EXPECT_FALSE(app.current_user().has_value());
    // The store was made before the login gate.
    EXPECT_TRUE(file_exists(dir.file("inventory.db")));
}

}  // namespace
