#include "gui/dialogs/user_management_dialog.h"

#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <string>

#include "common/json/json_document.h"
#include "common/json/json_text.h"
#include "core/accounts/user_manager.h"
#include "core/platform/files.h"
#include "gui/widgets/message_boxes.h"

namespace {

const char* const kUsersFile = "users.json";

// The user map as the file holds it; nullopt when the file is missing, unreadable, not JSON
// or not an object.
std::optional<Json> read_user_map() {
    const Result<std::optional<std::string>> text = read_file(kUsersFile);
    if (!text || !*text) return std::nullopt;
    std::optional<Json> map = parse_json(**text);
    if (!map || !map->is_object()) return std::nullopt;
    return map;
}

}  // namespace

UserManagementDialog::UserManagementDialog(UserManager* user_manager, QString current_user,
                                           QWidget* parent)
    : QDialog(parent), user_manager_(user_manager), current_user_(std::move(current_user)) {
    setWindowTitle("ユーザー管理");
    setGeometry(200, 200, 400, 300);

    auto* layout = new QVBoxLayout(this);

    user_list_ = new QTableWidget(this);
    user_list_->setObjectName("user_list");
    user_list_->setColumnCount(2);
    user_list_->setHorizontalHeaderLabels({"ユーザー名", "操作"});
    // A list, not a form: keys typed while it has the focus (meant for a prompt that has not
    // opened yet) must not land in a name cell.
    user_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(user_list_);

    add_user_button_ = new QPushButton("ユーザーを追加", this);
    add_user_button_->setObjectName("add_user_button");
    connect(add_user_button_, &QPushButton::clicked, this, &UserManagementDialog::add_user);
    layout->addWidget(add_user_button_);

    load_users();
}

void UserManagementDialog::load_users() {
    user_list_->setRowCount(0);
    std::optional<Json> map = read_user_map();
    if (!map) return;
    for (const auto& member : map->items()) add_row(QString::fromStdString(member.key()));
}

void UserManagementDialog::add_row(const QString& username) {
    const int row = user_list_->rowCount();
    user_list_->insertRow(row);
    user_list_->setItem(row, 0, new QTableWidgetItem(username));
    auto* button = new QPushButton("削除");
    connect(button, &QPushButton::clicked, this, [this, username] { delete_user(username); });
    user_list_->setCellWidget(row, 1, button);
}

void UserManagementDialog::add_user() {
    bool ok = false;
    const QString username =
        QInputDialog::getText(this, "ユーザー追加", "ユーザー名:", QLineEdit::Normal, {}, &ok);
    if (!ok) return;
    const QString password =
        QInputDialog::getText(this, "ユーザー追加", "パスワード:", QLineEdit::Password, {}, &ok);
    if (!ok) return;

    if (user_manager_->register_user(username.toStdString(), password.toStdString())) {
        load_users();
        show_information(this, "成功", "ユーザーが追加されました。");
    } else {
        show_error(this, "エラー", "ユーザーの追加に失敗しました。");
    }
}

void UserManagementDialog::delete_user(QString username) {
    if (username == current_user_) {
        show_warning(this, "エラー", "ログイン中のユーザーは削除できません。");
        return;
    }
    bool ok = false;
    const QString password = QInputDialog::getText(
        this, "パスワード確認", "パスワードを入力:", QLineEdit::Password, {}, &ok);
    if (!ok) return;
    if (!user_manager_->login_user(current_user_.toStdString(), password.toStdString())) {
        show_error(this, "エラー", "パスワードが間違っています。");
        return;
    }
    const auto answer =
        ask_yes_no(this, "ユーザー削除", QString("ユーザー \"%1\" を削除しますか？").arg(username),
                   QMessageBox::No);
    if (answer != QMessageBox::Yes) return;

    if (remove_member(username) != Removal::Removed) return;
    load_users();
    show_information(this, "成功", "ユーザーが削除されました。");
}

UserManagementDialog::Removal UserManagementDialog::remove_member(const QString& username) {
    const std::string name = username.toStdString();
    try {
        // Other running copies of the program change the same file: hold its lock from the read
        // to the replace, as the registry does.
        const FileLock shared = value_or_throw(FileLock::acquire(kUsersFile));
        // Read again: the file may have changed while the prompts were open.
        std::optional<Json> map = read_user_map();
        if (!map || !map->contains(name)) return Removal::Absent;
        map->erase(name);
        throw_if_failed(replace_file_atomically(kUsersFile, json_text(*map, JsonLayout::Compact),
                                                NewFileMode::OwnerOnly));
    } catch (const std::exception& e) {
        show_error(this, "エラー",
                   QString("ユーザーの削除に失敗しました: %1").arg(QString::fromUtf8(e.what())));
        return Removal::Failed;
    }
    return Removal::Removed;
}
