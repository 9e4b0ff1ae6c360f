#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;
class QPushButton;
class UserManager;

// What the login dialog was given: name and password as typed, the organisation id or none
// when its field is empty.
struct LoginInfo {
    QString username;
    QString password;
    std::optional<QString> organization_id;
};

// User name, password and optional organisation id; "新規登録" registers a new account through
// three prompts without logging anybody in.
class LoginDialog : public QDialog {
    Q_OBJECT

  public:
    LoginDialog(UserManager* user_manager, QWidget* parent = nullptr);

    LoginInfo get_login_info() const;

  public slots:
    void register_user();

  private:
    UserManager* user_manager_;
    QLineEdit* username_input_ = nullptr;
    QLineEdit* password_input_ = nullptr;
    QLineEdit* organization_id_input_ = nullptr;
    QPushButton* register_button_ = nullptr;
};
