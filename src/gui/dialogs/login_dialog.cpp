#include "gui/dialogs/login_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>

#include "core/accounts/user_manager.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/wait_cursor.h"

namespace {

QLineEdit* line_edit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    return edit;
}

}  // namespace

LoginDialog::LoginDialog(UserManager* user_manager, QWidget* parent)
    : QDialog(parent), user_manager_(user_manager) {
    setWindowTitle("ログイン");
    setGeometry(200, 200, 300, 150);

    auto* layout = new QFormLayout(this);
    username_input_ = line_edit("username_input", this);
    layout->addRow("ユーザー名:", username_input_);
    password_input_ = line_edit("password_input", this);
    password_input_->setEchoMode(QLineEdit::Password);
    layout->addRow("パスワード:", password_input_);
    organization_id_input_ = line_edit("organization_id_input", this);
    layout->addRow("組織ID (オプション):", organization_id_input_);

    register_button_ = new QPushButton("新規登録", this);
    register_button_->setObjectName("register_button");
    connect(register_button_, &QPushButton::clicked, this, &LoginDialog::register_user);
    layout->addRow(register_button_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("button_box");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

LoginInfo LoginDialog::get_login_info() const {
    LoginInfo info{username_input_->text(), password_input_->text(), std::nullopt};
    // Only an empty field means no organisation; spaces are an id like any other.
    if (!organization_id_input_->text().isEmpty())
        info.organization_id = organization_id_input_->text();
    return info;
}

void LoginDialog::register_user() {
    bool ok = false;
    const QString username =
        QInputDialog::getText(this, "新規登録", "ユーザー名:", QLineEdit::Normal, QString(), &ok);
    if (!ok) return;
    const QString password =
        QInputDialog::getText(this, "新規登録", "パスワード:", QLineEdit::Password, QString(), &ok);
    if (!ok) return;
    // Cancelling the organisation prompt is the same as leaving it empty.
    const QString organization_id = QInputDialog::getText(
        this, "新規登録", "組織ID (オプション):", QLineEdit::Normal, QString(), &ok);

    OrganizationId id;
    if (ok && !organization_id.isEmpty()) id = organization_id.toStdString();
    bool registered = false;
    {
        WaitCursor busy;
        registered =
            user_manager_->register_user(username.toStdString(), password.toStdString(), id);
    }
    if (registered)
        show_information(this, "成功", "ユーザー登録が完了しました。");
    else
        show_error(this, "エラー", "ユーザー登録に失敗しました。");
}
