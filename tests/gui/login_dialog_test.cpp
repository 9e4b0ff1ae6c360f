#include "gui/dialogs/login_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <tuple>

#include "core/accounts/user_manager.h"
#include "core/org/org_client.h"
#include "support/core/work_dir.h"
#include "support/gui/modal_script.h"

namespace {

QString label_text(QFormLayout* form, int row) {
    QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole);
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QString();
}

QWidget* field(QFormLayout* form, int row, QFormLayout::ItemRole role) {
    QLayoutItem* item = form->itemAt(row, role);
    return item ? item->widget() : nullptr;
}

TEST(LoginDialogTest, FormRowsInOrder) {
    UserManager users;
    LoginDialog dialog(&users);
    EXPECT_EQ(dialog.windowTitle(), "ログイン");
    EXPECT_EQ(dialog.geometry(), QRect(200, 200, 300, 150));

    auto* form = qobject_cast<QFormLayout*>(dialog.layout());
    ASSERT_NE(form, nullptr);
    ASSERT_EQ(form->rowCount(), 5);
    const struct {
        const char* label;
        const char* name;
        QLineEdit::EchoMode echo;
    } inputs[] = {{"ユーザー名:", "username_input", QLineEdit::Normal},
                  {"パスワード:", "password_input", QLineEdit::Password},
                  {"組織ID (オプション):", "organization_id_input", QLineEdit::Normal}};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(label_text(form, row), inputs[row].label);
        auto* edit = qobject_cast<QLineEdit*>(field(form, row, QFormLayout::FieldRole));
        ASSERT_NE(edit, nullptr) << row;
        EXPECT_EQ(edit->objectName(), inputs[row].name);
        EXPECT_EQ(edit->echoMode(), inputs[row].echo);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    auto* register_button = qobject_cast<QPushButton*>(field(form, 3, QFormLayout::SpanningRole));
    ASSERT_NE(register_button, nullptr);
    EXPECT_EQ(register_button->objectName(), "register_button");
    EXPECT_EQ(register_button->text(), "新規登録");
    auto* buttons = qobject_cast<QDialogButtonBox*>(field(form, 4, QFormLayout::SpanningRole));
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons->orientation(), Qt::Horizontal);
}

TEST(LoginDialogTest, OkAcceptsAndCancelRejects) {
    UserManager users;
    for (auto [button, result] : {std::pair{QDialogButtonBox::Ok, QDialog::Accepted},
                                  std::pair{QDialogButtonBox::Cancel, QDialog::Rejected}}) {
        LoginDialog dialog(&users);
        dialog.show();
        dialog.findChild<QDialogButtonBox*>()->button(button)->click();
        EXPECT_EQ(dialog.result(), result);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The buttons take their icons from the toolkit's own set without the icon theme: the same
// images the application's style gives, at every size and in every mode (a disabled button's
// icon is shaded), though each image is read only when its size is drawn.
TEST(LoginDialogTest, LoginInfoIsAsTypedAndOnlyAnEmptyIdIsNone) {
    UserManager users;
    const struct {
        QString username, password, organization_id;
        std::optional<QString> expected_id;
    } cases[] = {
        {" alice ", " pw ", "", std::nullopt},
        {"", "", "  ", QString("  ")},
        {"太郎", "秘密", "組織1", QString("組織1")},
    };
    for (const auto& c : cases) {
        LoginDialog dialog(&users);
        set_line_edit(&dialog, "username_input", c.username);
        set_line_edit(&dialog, "password_input", c.password);
        set_line_edit(&dialog, "organization_id_input", c.organization_id);
        const LoginInfo info = dialog.get_login_info();
        EXPECT_EQ(info.username, c.username);
        EXPECT_EQ(info.password, c.password);
        EXPECT_EQ(info.organization_id, c.expected_id) << c.organization_id.toStdString();
    }
}

class LoginDialogRegistrationTest : public ::testing::Test {
  protected:
    // Organisation registrations go to a port nobody listens on, so they fail quickly.
    UserManager users_{"https://127.0.0.1:1/inventory/", OrgClient()};
    WorkDir dir_;
    LoginDialog dialog_{&users_};

    void SetUp() override { dialog_.show(); }
    void click_register() { dialog_.findChild<QPushButton*>("register_button")->click(); }
    void expect_fields_empty() {
        for (const char* name : {"username_input", "password_input", "organization_id_input"})
            EXPECT_TRUE(dialog_.findChild<QLineEdit*>(name)->text().isEmpty()) << name;
    }
};

TEST_F(LoginDialogRegistrationTest, CancelledIdPromptRegistersLocally) {
    ModalScript script;
    script.text_prompt("新規登録", "ユーザー名:", QLineEdit::Normal, QString("太郎"))
        .text_prompt("新規登録", "パスワード:", QLineEdit::Password, QString("pw"))
        .text_prompt("新規登録", "組織ID (オプション):", QLineEdit::Normal, std::nullopt)
        .dialog<QMessageBox>([this](QMessageBox* box) {
            EXPECT_EQ(box->parentWidget(), &dialog_);
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            EXPECT_EQ(box->windowTitle(), "成功");
            EXPECT_EQ(box->text(), "ユーザー登録が完了しました。");
            box->button(QMessageBox::Ok)->click();
        });
    click_register();
    script.expect_done();

    EXPECT_TRUE(dialog_.isVisible());
    expect_fields_empty();
    EXPECT_TRUE(users_.login_user("太郎", "pw"));
}

TEST_F(LoginDialogRegistrationTest, EmptyAnswersArePassedOnAndDuplicatesFail) {
    ModalScript script;
    for (auto [icon, title, text] :
         {std::tuple{QMessageBox::Information, "成功", "ユーザー登録が完了しました。"},
          std::tuple{QMessageBox::Critical, "エラー", "ユーザー登録に失敗しました。"}}) {
        script.text_prompt("新規登録", "ユーザー名:", QLineEdit::Normal, QString())
            .text_prompt("新規登録", "パスワード:", QLineEdit::Password, QString())
            .text_prompt("新規登録", "組織ID (オプション):", QLineEdit::Normal, QString())
            .message_box(icon, title, text, QMessageBox::Ok);
        click_register();
    }
    script.expect_done();
    EXPECT_TRUE(users_.login_user("", ""));
    expect_fields_empty();
}

TEST_F(LoginDialogRegistrationTest, OrganisationIdGoesToTheServer) {
    ModalScript script;
    script.text_prompt("新規登録", "ユーザー名:", QLineEdit::Normal, QString("alice"))
        .text_prompt("新規登録", "パスワード:", QLineEdit::Password, QString("pw"))
        .text_prompt("新規登録", "組織ID (オプション):", QLineEdit::Normal, QString(" "))
        .message_box(QMessageBox::Critical, "エラー", "ユーザー登録に失敗しました。",
                     QMessageBox::Ok);
    click_register();
    script.expect_done();
    EXPECT_FALSE(file_exists("users.json"));
}

TEST_F(LoginDialogRegistrationTest, CancelledNameOrPasswordStops) {
    ModalScript script;
    script.text_prompt("新規登録", "ユーザー名:", QLineEdit::Normal, std::nullopt);
    click_register();
    script.text_prompt("新規登録", "ユーザー名:", QLineEdit::Normal, QString("alice"))
        .text_prompt("新規登録", "パスワード:", QLineEdit::Password, std::nullopt);
    click_register();
    script.expect_done();
    EXPECT_FALSE(file_exists("users.json"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
