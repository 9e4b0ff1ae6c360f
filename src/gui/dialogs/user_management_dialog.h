#pragma once

#include <QDialog>
#include <QString>

class QPushButton;
class QTableWidget;
class UserManager;

// The accounts of the local users.json: lists them, adds one through the registry's local
// registration, and deletes another after the logged-in user confirmed their password.
class UserManagementDialog : public QDialog {
    Q_OBJECT

  public:
    UserManagementDialog(UserManager* user_manager, QString current_user,
                         QWidget* parent = nullptr);

  public slots:
    void load_users();
    void add_user();
    // Taken by value: the row button that passes the name goes when the list is reloaded.
    void delete_user(QString username);

  private:
    enum class Removal { Removed, Absent, Failed };

    void add_row(const QString& username);
    // Removes the member from the file, written back compact. Failed (after the error box) when
    // the file could not be written; it is then left as it was.
    Removal remove_member(const QString& username);

    UserManager* user_manager_;
    QString current_user_;
    QTableWidget* user_list_ = nullptr;
    QPushButton* add_user_button_ = nullptr;
};
