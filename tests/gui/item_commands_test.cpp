#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <cstdio>

#include "core/accounts/user_manager.h"
#include "core/store/database.h"
#include "gui/dialogs/add_item_dialog.h"
#include "gui/dialogs/edit_item_dialog.h"
#include "gui/dialogs/item_fields_dialog.h"
#include "gui/table/item_table_model.h"
#include "gui/window/inventory_app.h"
#include "support/core/test_certificates.h"
#include "support/core/test_https_server.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

// Fails the test, and closes the box, when any modal widget opens while it lives.
class NoModal {
  public:
    NoModal() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ADD_FAILURE() << "unexpected modal " << modal->windowTitle().toStdString();
                modal->close();
            }
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

QTableView* table_of(InventoryApp& app) { return app.findChild<QTableView*>("table"); }
ItemTableModel* model_of(InventoryApp& app) {
    return static_cast<ItemTableModel*>(table_of(app)->model());
}

QStringList row_texts(InventoryApp& app, int row) {
    QStringList texts;
    for (int column = 0; column < 4; ++column)
        texts << model_of(app)->cell(row, column).value_or("<none>");
    return texts;
}

void select_row(InventoryApp& app, int row) {
    table_of(app)->setCurrentIndex(model_of(app)->index(row, 0));
}

ItemList stored_items() { return Database().get_items(); }

void seed(std::initializer_list<std::pair<const char*, double>> items) {
    Database store;
    for (const auto& [name, price] : items) ASSERT_TRUE(store.add_item(name, 3, price));
}

void run_sql(const std::string& sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open("inventory.db", &connection), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    sqlite3_close(connection);
}

std::function<void(AddItemDialog*)> type_item(QString name, QString quantity, QString price) {
    return [=](AddItemDialog* dialog) {
        set_line_edit(dialog, "name_input", name);
        set_line_edit(dialog, "quantity_input", quantity);
        set_line_edit(dialog, "price_input", price);
        dialog->accept();
    };
}

TEST(AddItem, StoresTheTypedItemAndReloadsTheTable) {
    WorkDir dir;
    auto app = start_app();
    ModalScript script;
    script.dialog<AddItemDialog>([](AddItemDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "商品を追加");
        EXPECT_EQ(dialog->geometry(), QRect(200, 200, 300, 200));
        for (const char* name : {"name_input", "quantity_input", "price_input"})
            EXPECT_TRUE(dialog->findChild<QLineEdit*>(name)->text().isEmpty()) << name;
        type_item("ペン", "3", "5")(dialog);
    });
    // A name of spaces is not empty; numbers may be negative, full-width or in exponent form.
    script.dialog<AddItemDialog>(type_item("  ", "\u3000-２\u3000", "1e3"));
    app->show_add_item_dialog();
    app->show_add_item_dialog();
    script.expect_done();

    ASSERT_EQ(model_of(*app)->rowCount(), 2);
    EXPECT_EQ(row_texts(*app, 0), QStringList({"1", "ペン", "3", "5.0"}));
    EXPECT_EQ(row_texts(*app, 1), QStringList({"2", "  ", "-2", "1000.0"}));
    const ItemList items = stored_items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0],
              Item({std::int64_t{1}, std::string("ペン"), std::int64_t{3}, 5.0, std::string("")}));
}

TEST(AddItem, AnEmptyFieldIsRefusedAndTheCommandEnds) {
    WorkDir dir;
    auto app = start_app();
    const struct {
        const char* name;
        const char* quantity;
        const char* price;
    } cases[] = {{"", "1", "1"}, {"pen", "", "1"}, {"pen", "1", ""}, {"pen", "x", ""}};
    for (const auto& c : cases) {
        ModalScript script;
        script.dialog<AddItemDialog>(type_item(c.name, c.quantity, c.price));
        script.message_box(QMessageBox::Warning, "入力エラー",
                           "すべてのフィールドを入力してください。", QMessageBox::Ok);
        app->show_add_item_dialog();
        script.expect_done();
    }
    {
        ModalScript script;
        script.dialog<AddItemDialog>([](AddItemDialog* dialog) {
            set_line_edit(dialog, "name_input", "pen");
            dialog->reject();
        });
        app->show_add_item_dialog();
        script.expect_done();
    }
    EXPECT_TRUE(stored_items().empty());
    EXPECT_EQ(model_of(*app)->rowCount(), 0);
}

// The checks a reopened dialog must pass: what was typed, the cursor in the wrong field.
void expect_reopened(ItemFieldsDialog* dialog, const QStringList& texts, const char* wrong_field) {
    QStringList shown;
    for (const char* name : {"name_input", "quantity_input", "price_input"})
        shown << dialog->findChild<QLineEdit*>(name)->text();
    EXPECT_EQ(shown, texts);
    ASSERT_NE(dialog->focusWidget(), nullptr);
    EXPECT_EQ(dialog->focusWidget()->objectName(), wrong_field);
}

TEST(AddItem, ANumberThatDoesNotReadNamesTheFieldAndReopensTheDialog) {
    WorkDir dir;
    auto app = start_app();
    const QString whole = "数量: 整数で入力してください（例: 12）。";
    const QString range = "数量: 範囲外の値です。";
    const QString number = "価格: 数値で入力してください（例: 120、1.5）。";
    const struct {
        const char* quantity;
        const char* price;
        const QString& warning;
        const char* field;
    } cases[] = {
        {"ten", "1", whole, "quantity_input"},
        {"1.5", "1", whole, "quantity_input"},
        {"0x10", "1", whole, "quantity_input"},
        {"99999999999999999999", "1", range, "quantity_input"},
        {"-99999999999999999999", "1", range, "quantity_input"},
        {"ten", "1,200", whole, "quantity_input"},  // the quantity is named first
        {"12", "1,200", number, "price_input"},
        {"12", "abc", number, "price_input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.quantity) + " / " + c.price);
        ModalScript script;
        script.dialog<AddItemDialog>(type_item("ペン", c.quantity, c.price));
        script.message_box(QMessageBox::Warning, "入力エラー", c.warning, QMessageBox::Ok);
        script.dialog<AddItemDialog>([&](AddItemDialog* dialog) {
            expect_reopened(dialog, {"ペン", c.quantity, c.price}, c.field);
            dialog->reject();
        });
        app->show_add_item_dialog();
        script.expect_done();
    }
    EXPECT_TRUE(stored_items().empty());

    // Corrected in the reopened dialog, the item is added.
    ModalScript script;
    script.dialog<AddItemDialog>(type_item("ペン", "12", "1,200"));
    script.message_box(QMessageBox::Warning, "入力エラー", number, QMessageBox::Ok);
    script.dialog<AddItemDialog>([](AddItemDialog* dialog) {
        set_line_edit(dialog, "price_input", "1200");
        dialog->accept();
    });
    app->show_add_item_dialog();
    script.expect_done();
    EXPECT_EQ(row_texts(*app, 0), QStringList({"1", "ペン", "12", "1200.0"}));
}

TEST(EditAndDelete, AskForASelectionWhenThereIsNoCurrentRow) {
    WorkDir dir;
    seed({{"pen", 1.0}});
    auto app = start_app();
    ModalScript script;
    script.message_box(QMessageBox::Warning, "選択エラー", "編集する商品を選択してください。",
                       QMessageBox::Ok);
    script.message_box(QMessageBox::Warning, "選択エラー", "削除する商品を選択してください。",
                       QMessageBox::Ok);
    app->show_edit_item_dialog();
    app->delete_item();
    script.expect_done();
    EXPECT_EQ(stored_items().size(), 1u);
}

TEST(EditItem, OpensWithTheShownTextsAndUpdatesTheStore) {
    WorkDir dir;
    seed({{"pen", 2.5}});
    auto app = start_app();
    ItemTableModel* model = model_of(*app);
    // An in-place edit changes only what the table shows.
    ASSERT_TRUE(model->setData(model->index(0, 1), QStringLiteral("pencil")));
    EXPECT_EQ(row_texts(*app, 0), QStringList({"1", "pencil", "3", "2.5"}));
    EXPECT_EQ(std::get<std::string>(stored_items()[0][1]), "pen");

    select_row(*app, 0);
    ModalScript script;
    script.dialog<EditItemDialog>([](EditItemDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), "商品を編集");
        EXPECT_EQ(dialog->geometry(), QRect(200, 200, 300, 200));
        EXPECT_EQ(dialog->item_id(), "1");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("name_input")->text(), "pencil");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("quantity_input")->text(), "3");
        EXPECT_EQ(dialog->findChild<QLineEdit*>("price_input")->text(), "2.5");
        set_line_edit(dialog, "quantity_input", "4");
        set_line_edit(dialog, "price_input", "3");
        dialog->accept();
    });
    // The reload dropped the current row.
    script.message_box(QMessageBox::Warning, "選択エラー", "編集する商品を選択してください。",
                       QMessageBox::Ok);
    app->show_edit_item_dialog();
    app->show_edit_item_dialog();
    script.expect_done();

    EXPECT_EQ(stored_items()[0], Item({std::int64_t{1}, std::string("pencil"), std::int64_t{4}, 3.0,
                                       std::string("")}));
    EXPECT_EQ(row_texts(*app, 0), QStringList({"1", "pencil", "4", "3.0"}));
}

TEST(EditItem, RefusesAnEmptiedFieldAndReopensOnANumberThatDoesNotRead) {
    WorkDir dir;
    seed({{"pen", 2.5}});
    auto app = start_app();
    {
        select_row(*app, 0);
        ModalScript script;
        script.dialog<EditItemDialog>([&](EditItemDialog* dialog) {
            set_line_edit(dialog, "name_input", "");
            dialog->accept();
        });
        script.message_box(QMessageBox::Warning, "入力エラー",
                           "すべてのフィールドを入力してください。", QMessageBox::Ok);
        app->show_edit_item_dialog();
        script.expect_done();
    }
    {
        select_row(*app, 0);
        ModalScript script;
        script.dialog<EditItemDialog>([&](EditItemDialog* dialog) {
            set_line_edit(dialog, "name_input", "pencil");
            set_line_edit(dialog, "price_input", "2,5");
            dialog->accept();
        });
        script.message_box(QMessageBox::Warning, "入力エラー",
                           "価格: 数値で入力してください（例: 120、1.5）。", QMessageBox::Ok);
        script.dialog<EditItemDialog>([&](EditItemDialog* dialog) {
            EXPECT_EQ(dialog->item_id(), "1");
            expect_reopened(dialog, {"pencil", "3", "2,5"}, "price_input");
            set_line_edit(dialog, "price_input", "2.75");
            dialog->accept();
        });
        app->show_edit_item_dialog();
        script.expect_done();
    }
    EXPECT_EQ(stored_items()[0], Item({std::int64_t{1}, std::string("pencil"), std::int64_t{3},
                                       2.75, std::string("")}));
}

TEST(DeleteItem, RemovesTheCurrentRowWithoutAQuestion) {
    WorkDir dir;
    seed({{"pen", 1.0}, {"ink", 2.0}});
    auto app = start_app();
    select_row(*app, 0);
    {
        NoModal guard;
        app->delete_item();
        QApplication::processEvents();
    }
    ASSERT_EQ(model_of(*app)->rowCount(), 1);
    EXPECT_EQ(row_texts(*app, 0), QStringList({"2", "ink", "3", "2.0"}));
    ASSERT_EQ(stored_items().size(), 1u);
    EXPECT_FALSE(table_of(*app)->currentIndex().isValid());
}

TEST(EditAndDelete, RefuseARowWhoseIdOrCellsCannotBeRead) {
    WorkDir dir;
    seed({{"pen", 1.0}});
    auto app = start_app();
    ItemTableModel* model = model_of(*app);
    const QString unreadable = "選択された行を読み取れません。";

    ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("abc")));
    select_row(*app, 0);
    {
        ModalScript script;
        script.message_box(QMessageBox::Warning, "選択エラー", unreadable, QMessageBox::Ok);
        script.message_box(QMessageBox::Warning, "選択エラー", unreadable, QMessageBox::Ok);
        app->show_edit_item_dialog();
        app->delete_item();
        script.expect_done();
    }

    // A row shorter than the table: nothing to fill the dialog with.
    model->set_items({{std::int64_t{1}, std::string("pen")}});
    select_row(*app, 0);
    {
        ModalScript script;
        script.message_box(QMessageBox::Warning, "選択エラー", unreadable, QMessageBox::Ok);
        app->show_edit_item_dialog();
        script.expect_done();
    }
    EXPECT_EQ(stored_items().size(), 1u);
}

TEST(ItemCommands, ShowTheErrorBoxWhenTheStoreRefuses) {
    WorkDir dir;
    seed({{"pen", 1.0}});
    // The file itself refuses every change, so the store's own write fails.
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        run_sql(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event +
                " ON inventory BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto app = start_app();

    ModalScript script;
    script.dialog<AddItemDialog>(type_item("ink", "1", "1"));
    script.message_box(QMessageBox::Critical, "エラー", "商品の追加に失敗しました。",
                       QMessageBox::Ok);
    app->show_add_item_dialog();
    script.dialog<EditItemDialog>([](EditItemDialog* dialog) { dialog->accept(); });
    script.message_box(QMessageBox::Critical, "エラー", "商品の更新に失敗しました。",
                       QMessageBox::Ok);
    select_row(*app, 0);
    app->show_edit_item_dialog();
    script.message_box(QMessageBox::Critical, "エラー", "商品の削除に失敗しました。",
                       QMessageBox::Ok);
    select_row(*app, 0);
    app->delete_item();
    script.expect_done();
    EXPECT_EQ(stored_items().size(), 1u);
}

TEST(ItemCommands, OpenAFreshStoreOnTheFileEachTime) {
    WorkDir dir;
    seed({{"pen", 1.0}});
    auto app = start_app();

    // Removed behind the window's back: the next command makes the file anew.
    ASSERT_EQ(std::remove("inventory.db"), 0);
    app->findChild<QLineEdit*>("search_input")->setText("pen");
    EXPECT_TRUE(file_exists(dir.file("inventory.db")));
    EXPECT_EQ(model_of(*app)->rowCount(), 0);

    // A file that is no database: the command stops with the error box and the file stays.
    const std::string junk = "not a database";
    write_bytes(dir.file("inventory.db"), junk);
    std::string reason = Database().last_error();
    ModalScript script;
    script.dialog<AddItemDialog>(type_item("ink", "1", "1"));
    script.message_box(QMessageBox::Critical, "エラー",
                       "データベースを開けませんでした: " + QString::fromStdString(reason),
                       QMessageBox::Ok);
    app->show_add_item_dialog();
    script.expect_done();
    EXPECT_EQ(read_bytes(dir.file("inventory.db")), junk);
}

TEST(SearchItems, FillsTheTableFromEveryChangeOfTheBox) {
    WorkDir dir;
    seed({{"apple", 1.0}, {"Banana", 1.0}, {"cherry", 1.0}, {"pineapple", 1.0}});
    auto app = start_app();
    auto* search = app->findChild<QLineEdit*>("search_input");
    auto names = [&] {
        QStringList result;
        for (int row = 0; row < model_of(*app)->rowCount(); ++row)
            result << model_of(*app)->cell(row, 1).value_or("<none>");
        return result;
    };

    search->setText("APP");
    EXPECT_EQ(names(), QStringList({"apple", "pineapple"}));
    // An id keyword reads as a typed id does.
    for (const char* keyword : {"2", " 2", "２", "+2\u3000"}) {
        search->setText(QString::fromUtf8(keyword));
        EXPECT_EQ(names(), QStringList({"Banana"})) << keyword;
    }
    search->setText("");
    EXPECT_EQ(names(), QStringList({"apple", "Banana", "cherry", "pineapple"}));
}

// The window logged in to an organisation whose server answers from a script.
class OrganizationItems : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string users = R"({"tester": {"username": "tester", "password": ")" +
                                  UserManager::hash_password("secret") +
                                  R"(", "organization_id": "org1"}})";
        server_.answer("GET", "/inventory/users.json", {200, users, {}});
        // Members in the server's order; values of every JSON kind; another organisation's
        // item is not shown.
        server_.answer("GET", "/inventory/get_items",
                       {200,
                        R"({"items": [{"id": 1, "name": "pen", "quantity": 3, "price": 1e2,)"
                        R"( "organization_id": "org1"},)"
                        R"( {"name": "odd", "id": 2, "quantity": true, "price": null,)"
                        R"( "organization_id": "org1"},)"
                        R"( {"id": 3, "name": "other", "quantity": 1, "price": 1.0,)"
                        R"( "organization_id": "org2"}]})",
                        {}});
        server_.answer("POST", "/inventory/sync_items", {200, R"({"success": true})", {}});
        app_ = start_app({"tester", "secret", std::string("org1"), false},
                         {server_.url("/inventory/"), certs_.ca_file});
        ASSERT_TRUE(app_->is_ready());
        ASSERT_TRUE(app_->is_organization_mode());
    }

    // The requests after the login and the first load, as "METHOD target body".
    std::vector<std::string> later_requests() const {
        std::vector<std::string> lines;
        const auto requests = server_.requests();
        for (std::size_t i = first_request_; i < requests.size(); ++i)
            lines.push_back(requests[i].method + " " + requests[i].target +
                            (requests[i].body.empty() ? "" : " " + requests[i].body));
        return lines;
    }
    void mark_requests() { first_request_ = server_.requests().size(); }

    WorkDir dir_;
    TestCertificates certs_ = make_test_certificates(dir_.path());
    TestHttpsServer server_{certs_};
    std::unique_ptr<InventoryApp> app_;
    std::size_t first_request_ = 0;
};

TEST_F(OrganizationItems, TableShowsTheServersItemsInMemberOrder) {
    ASSERT_EQ(model_of(*app_)->rowCount(), 2);
    EXPECT_EQ(row_texts(*app_, 0), QStringList({"1", "pen", "3", "100.0"}));
    EXPECT_EQ(row_texts(*app_, 1), QStringList({"odd", "2", "true", "null"}));
}

TEST_F(OrganizationItems, ChangesGoToSyncItemsAndTheTableIsReloadedFromTheServer) {
    // The store stays the one made at start-up: no local file is made anew.
    ASSERT_EQ(std::remove("inventory.db"), 0);
    mark_requests();
    ModalScript script;
    script.dialog<AddItemDialog>(type_item("ink", "1", "2.5"));
    app_->show_add_item_dialog();
    script.expect_done();
    select_row(*app_, 0);
    app_->delete_item();

    const std::string reload = "GET /inventory/get_items?organization_id=org1";
    EXPECT_EQ(
        later_requests(),
        std::vector<std::string>(
            {R"(POST /inventory/sync_items {"organization_id": "org1", "items": [{"name": )"
             R"("ink", "quantity": 1, "price": 2.5, "organization_id": "org1"}]})",
             reload,
             R"(POST /inventory/sync_items {"organization_id": "org1", "items": [{"id": 1}]})",
             reload}));
    EXPECT_FALSE(file_exists(dir_.file("inventory.db")));
}

TEST_F(OrganizationItems, RefusedOrUnsendableChangeShowsTheErrorBox) {
    mark_requests();
    ModalScript script;
    // An infinite price has no JSON form: nothing is sent.
    script.dialog<AddItemDialog>(type_item("ink", "1", "inf"));
    script.message_box(QMessageBox::Critical, "エラー", "商品の追加に失敗しました。",
                       QMessageBox::Ok);
    app_->show_add_item_dialog();
    script.expect_done();
    EXPECT_TRUE(later_requests().empty());

    server_.answer("POST", "/inventory/sync_items", {200, R"({"success": false})", {}});
    script.message_box(QMessageBox::Critical, "エラー", "商品の削除に失敗しました。",
                       QMessageBox::Ok);
    select_row(*app_, 0);
    app_->delete_item();
    script.expect_done();
    EXPECT_EQ(later_requests().size(), 1u);
}

}  // namespace
