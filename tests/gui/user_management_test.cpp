#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <chrono>
#include <csignal>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts/user_manager.h"
#include "core/platform/files.h"
#include "gui/dialogs/user_management_dialog.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

const QString kPasswordPrompt = "パスワードを入力:";

// The password prompt answered with alice's password and the question about name answered Yes.
ModalScript& confirm_deletion(ModalScript& script, const QString& name) {
    return script
        .text_prompt("パスワード確認", kPasswordPrompt, QLineEdit::Password, QString("secret"))
        .message_box(QMessageBox::Question, "ユーザー削除",
                     "ユーザー \"" + name + "\" を削除しますか？",
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
}

// One local record as the file holds it; `key` is the escaped name as written in the file.
std::string record(const std::string& key, const std::string& password, bool indented) {
    const std::string hash = UserManager::hash_password(password);
    if (!indented)
        return "\"" + key + "\": {\"username\": \"" + key + "\", \"password\": \"" + hash +
               "\", \"organization_id\": null}";
    return "    \"" + key + "\": {\n        \"username\": \"" + key +
           "\",\n        \"password\": \"" + hash + "\",\n        \"organization_id\": null\n    }";
}

std::string user_map(const std::vector<std::string>& records, bool indented) {
    if (records.empty()) return "{}";
    std::string text = indented ? "{\n" : "{";
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0) text += indented ? ",\n" : ", ";
        text += records[i];
    }
    return text + (indented ? "\n}" : "}");
}

// alice (password "secret"), bob ("b") and 健太 ("k"), as a registration writes them.
std::string three_users() {
    return user_map({record("alice", "secret", true), record("bob", "b", true),
                     record("\\u5065\\u592a", "k", true)},
                    true);
}

QStringList listed_names(QTableWidget* list) {
    QStringList names;
    for (int row = 0; row < list->rowCount(); ++row) {
        QTableWidgetItem* item = list->item(row, 0);
        names << (item ? item->text() : QString("<no item>"));
    }
    return names;
}

QTableWidget* user_list(UserManagementDialog& dialog) {
    return dialog.findChild<QTableWidget*>("user_list");
}

// Presses the "削除" button of the user's row; the scripted modal widgets answer meanwhile.
void press_delete(UserManagementDialog& dialog, const QString& username) {
    QTableWidget* list = user_list(dialog);
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text() != username) continue;
        auto* button = qobject_cast<QPushButton*>(list->cellWidget(row, 1));
        ASSERT_NE(button, nullptr);
        button->click();
        return;
    }
    ADD_FAILURE() << "no row for " << username.toStdString();
}

// What users.json holds before the dialog opens; none: there is no file.
struct UsersFile {
    explicit UsersFile(const std::optional<std::string>& bytes) {
        if (bytes) write_bytes("users.json", *bytes);
    }
};

// A working directory of its own with users.json as given, the registry, the dialog of the
// logged-in `current_user` over them, and a script for the dialog's prompts and boxes.
struct OpenDialog {
    explicit OpenDialog(const std::optional<std::string>& users_file = three_users(),
                        const QString& current_user = "alice")
        : file(users_file), dialog(&users, current_user) {}

    QTableWidget* list() { return user_list(dialog); }

    WorkDir dir;
    UsersFile file;
    UserManager users;
    UserManagementDialog dialog;
    ModalScript script;
};

// The settings menu's command opens the dialog over the window for the logged-in user.
TEST(UserManagementTest, OpenedFromTheWindowForTheLoggedInUser) {
    WorkDir dir;
    auto app = start_app();
    ModalScript script;
    script.dialog<UserManagementDialog>([&](UserManagementDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), app.get());
        EXPECT_EQ(listed_names(user_list(*dialog)), QStringList{"tester"});
        ModalScript refusal;
        refusal.message_box(QMessageBox::Warning, "エラー",
                            "ログイン中のユーザーは削除できません。", QMessageBox::Ok);
        press_delete(*dialog, "tester");
        refusal.expect_done();
        dialog->accept();
    });
    app->manage_users();
    script.expect_done();
}

TEST(UserManagementTest, Layout) {
    OpenDialog open(std::nullopt);
    EXPECT_EQ(open.dialog.windowTitle(), "ユーザー管理");
    EXPECT_EQ(open.dialog.geometry(), QRect(200, 200, 400, 300));
    QTableWidget* list = open.list();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->horizontalHeaderItem(0)->text(), "ユーザー名");
    EXPECT_EQ(list->horizontalHeaderItem(1)->text(), "操作");
    auto* add = open.dialog.findChild<QPushButton*>("add_user_button");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "ユーザーを追加");
}

// Keys typed into the list (a password meant for a prompt, say) never land in a name cell; rows
// are still selected as in any table.
TEST(UserManagementTest, TheListIsReadOnly) {
    OpenDialog open;
    QTableWidget* list = open.list();
    const QTableWidget plain;
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionMode(), plain.selectionMode());
    EXPECT_EQ(list->selectionBehavior(), plain.selectionBehavior());

    open.dialog.show();
    open.dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&open.dialog));
    list->setFocus();
    list->setCurrentCell(1, 0);
    QTest::keyClicks(list, "secret");
    QTest::keyClick(list, Qt::Key_F2);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {},
                       list->visualItemRect(list->item(1, 0)).center());
    EXPECT_EQ(list->indexWidget(list->model()->index(1, 0)), nullptr) << "an editor is open";
    EXPECT_EQ(listed_names(list), (QStringList{"alice", "bob", "健太"}));
    EXPECT_TRUE(list->item(1, 0)->isSelected());
    EXPECT_EQ(read_bytes("users.json"), three_users());
}

TEST(UserManagementTest, ListsTheUsersOfTheFileInItsOrder) {
    const struct {
        const char* name;
        std::optional<std::string> file;
        QStringList expected;
    } cases[] = {
        {"missing", std::nullopt, {}},
        {"not JSON", std::string("{\"alice\": "), {}},
        {"not an object", std::string("[\"alice\"]"), {}},
        {"empty map", std::string("{}"), {}},
        {"users",
         user_map({record("zed", "z", false), record("", "e", false),
                   record("\\u5065\\u592a", "k", false)},
                  false),
         {"zed", "", "健太"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OpenDialog open(c.file, "zed");
        QTableWidget* list = open.list();
        EXPECT_EQ(listed_names(list), c.expected);
        for (int row = 0; row < list->rowCount(); ++row) {
            auto* button = qobject_cast<QPushButton*>(list->cellWidget(row, 1));
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), "削除");
        }
        if (c.file) {
            EXPECT_EQ(read_bytes("users.json"), *c.file);
        }
    }
}

TEST(UserManagementTest, AddsALocalAccount) {
    OpenDialog open(std::nullopt);
    open.script.text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, QString("健太"))
        .text_prompt("ユーザー追加", "パスワード:", QLineEdit::Password, QString("k"))
        .message_box(QMessageBox::Information, "成功", "ユーザーが追加されました。",
                     QMessageBox::Ok);
    open.dialog.findChild<QPushButton*>("add_user_button")->click();
    open.script.expect_done();

    EXPECT_EQ(read_bytes("users.json"), user_map({record("\\u5065\\u592a", "k", true)}, true));
    EXPECT_EQ(listed_names(open.list()), QStringList{"健太"});
}

TEST(UserManagementTest, TheEmptyNameIsAnAccountListedWithAnEmptyCell) {
    OpenDialog open(std::nullopt);
    open.script.text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, QString())
        .text_prompt("ユーザー追加", "パスワード:", QLineEdit::Password, QString())
        .message_box(QMessageBox::Information, "成功", "ユーザーが追加されました。",
                     QMessageBox::Ok);
    open.dialog.add_user();
    open.script.expect_done();
    EXPECT_EQ(read_bytes("users.json"), user_map({record("", "", true)}, true));
    EXPECT_EQ(listed_names(open.list()), QStringList{""});
}

TEST(UserManagementTest, CancelledPromptsAddNothing) {
    for (bool at_name : {true, false}) {
        SCOPED_TRACE(at_name ? "name" : "password");
        OpenDialog open(std::nullopt);
        if (at_name) {
            open.script.text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, std::nullopt);
        } else {
            open.script
                .text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, QString("bob"))
                .text_prompt("ユーザー追加", "パスワード:", QLineEdit::Password, std::nullopt);
        }
        open.dialog.add_user();
        open.script.expect_done();
        EXPECT_FALSE(file_exists("users.json"));
        EXPECT_EQ(open.list()->rowCount(), 0);
    }
}

TEST(UserManagementTest, RefusedRegistrationShowsTheErrorAndKeepsTheFile) {
    OpenDialog open;
    open.script.text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, QString("bob"))
        .text_prompt("ユーザー追加", "パスワード:", QLineEdit::Password, QString("other"))
        .message_box(QMessageBox::Critical, "エラー", "ユーザーの追加に失敗しました。",
                     QMessageBox::Ok);
    open.dialog.add_user();
    open.script.expect_done();
    EXPECT_EQ(read_bytes("users.json"), three_users());
}

TEST(UserManagementTest, TheLoggedInUserCannotBeDeleted) {
    OpenDialog open;
    open.script.message_box(QMessageBox::Warning, "エラー",
                            "ログイン中のユーザーは削除できません。", QMessageBox::Ok);
    press_delete(open.dialog, "alice");
    open.script.expect_done();
    EXPECT_EQ(read_bytes("users.json"), three_users());
    EXPECT_EQ(listed_names(open.list()), (QStringList{"alice", "bob", "健太"}));
}

// A wrong password, and a logged-in user without a local account (an organisation login),
// both fail the local check.
TEST(UserManagementTest, AFailedPasswordCheckDeletesNothing) {
    for (const char* current : {"alice", "org_user"}) {
        SCOPED_TRACE(current);
        OpenDialog open(three_users(), current);
        open.script
            .text_prompt("パスワード確認", kPasswordPrompt, QLineEdit::Password, QString("wrong"))
            .message_box(QMessageBox::Critical, "エラー", "パスワードが間違っています。",
                         QMessageBox::Ok);
        press_delete(open.dialog, "bob");
        open.script.expect_done();
        EXPECT_EQ(read_bytes("users.json"), three_users());
    }
}

TEST(UserManagementTest, DeclinedOrCancelledDeletionKeepsTheFile) {
    for (bool at_question : {true, false}) {
        SCOPED_TRACE(at_question ? "question" : "password");
        OpenDialog open;
        if (at_question) {
            open.script
                .text_prompt("パスワード確認", kPasswordPrompt, QLineEdit::Password,
                             QString("secret"))
                .message_box(QMessageBox::Question, "ユーザー削除",
                             "ユーザー \"bob\" を削除しますか？",
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No);
        } else {
            open.script.text_prompt("パスワード確認", kPasswordPrompt, QLineEdit::Password,
                                    std::nullopt);
        }
        press_delete(open.dialog, "bob");
        open.script.expect_done();
        EXPECT_EQ(read_bytes("users.json"), three_users());
    }
}

TEST(UserManagementTest, DeletionWritesCompactAndTheNextRegistrationIndented) {
    OpenDialog open;
    confirm_deletion(open.script, "bob")
        .message_box(QMessageBox::Information, "成功", "ユーザーが削除されました。",
                     QMessageBox::Ok);
    press_delete(open.dialog, "bob");
    open.script.expect_done();
    EXPECT_EQ(
        read_bytes("users.json"),
        user_map({record("alice", "secret", false), record("\\u5065\\u592a", "k", false)}, false));
    EXPECT_EQ(listed_names(open.list()), (QStringList{"alice", "健太"}));

    ModalScript again;
    again.text_prompt("ユーザー追加", "ユーザー名:", QLineEdit::Normal, QString("carol"))
        .text_prompt("ユーザー追加", "パスワード:", QLineEdit::Password, QString("c"))
        .message_box(QMessageBox::Information, "成功", "ユーザーが追加されました。",
                     QMessageBox::Ok);
    open.dialog.add_user();
    again.expect_done();
    EXPECT_EQ(read_bytes("users.json"),
              user_map({record("alice", "secret", true), record("\\u5065\\u592a", "k", true),
                        record("carol", "c", true)},
                       true));
}

TEST(UserManagementTest, ANameThatLooksLikeMarkupIsAskedAboutAsTyped) {
    OpenDialog open;
    const std::string name = "<b>eve</b> & <i>co</i>";
    ASSERT_TRUE(open.users.register_user(name, "e"));
    open.dialog.load_users();
    open.script
        .text_prompt("パスワード確認", kPasswordPrompt, QLineEdit::Password, QString("secret"))
        .message_box(QMessageBox::Question, "ユーザー削除",
                     "ユーザー \"<b>eve</b> & <i>co</i>\" を削除しますか？",
                     QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No)
        .message_box(QMessageBox::Information, "成功", "ユーザーが削除されました。",
                     QMessageBox::Ok);
    press_delete(open.dialog, QString::fromStdString(name));
    open.script.expect_done();
    EXPECT_EQ(listed_names(open.list()), (QStringList{"alice", "bob", "健太"}));
}

TEST(UserManagementTest, AUserRemovedMeanwhileIsLeftAlone) {
    OpenDialog open;
    const std::string without_bob =
        user_map({record("alice", "secret", true), record("\\u5065\\u592a", "k", true)}, true);
    confirm_deletion(open.script, "bob");
    // Another program rewrites the file while the prompts are open.
    QTimer::singleShot(0, [&] { write_bytes("users.json", without_bob); });
    press_delete(open.dialog, "bob");
    open.script.expect_done();
    EXPECT_EQ(read_bytes("users.json"), without_bob);
}

TEST(UserManagementTest, ADeletionWaitsForAnotherProgramsChangeAndKeepsIt) {
    OpenDialog open;
    const std::string with_carol =
        user_map({record("alice", "secret", true), record("bob", "b", true),
                  record("\\u5065\\u592a", "k", true), record("carol", "c", true)},
                 true);
    // Another copy of the program is registering carol: it has taken the lock and read the file,
    // and writes its new version a moment later.
    std::promise<void> locked;
    std::thread other([&] {
        const Result<FileLock> shared = FileLock::acquire("users.json");
        ASSERT_TRUE(shared);
        locked.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_TRUE(replace_file_atomically("users.json", with_carol));
    });
    locked.get_future().wait();
    confirm_deletion(open.script, "bob")
        .message_box(QMessageBox::Information, "成功", "ユーザーが削除されました。",
                     QMessageBox::Ok);
    press_delete(open.dialog, "bob");
    open.script.expect_done();
    other.join();

    EXPECT_EQ(read_bytes("users.json"),
              user_map({record("alice", "secret", false), record("\\u5065\\u592a", "k", false),
                        record("carol", "c", false)},
                       false));
    EXPECT_EQ(listed_names(open.list()), (QStringList{"alice", "健太", "carol"}));
}

// Limits the size of files this process may write while it lives (root ignores permission
// bits, not this limit).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &previous_);
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }

  private:
    rlimit previous_{};
    void (*previous_signal_)(int) = nullptr;
};

TEST(UserManagementTest, AnUnwritableFileShowsTheErrorAndStaysAsItWas) {
    OpenDialog open;
    confirm_deletion(open.script, "bob")
        .message_box(QMessageBox::Critical, "エラー",
                     "ユーザーの削除に失敗しました: users.json: File too large", QMessageBox::Ok);
    {
        FileSizeLimit limit(16);
        press_delete(open.dialog, "bob");
        open.script.expect_done();
    }
    EXPECT_EQ(read_bytes("users.json"), three_users());
    EXPECT_EQ(listed_names(open.list()), (QStringList{"alice", "bob", "健太"}));
}

}  // namespace
