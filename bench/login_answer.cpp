#include "login_answer.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "gui/dialogs/login_dialog.h"
#include "step_clock.h"

LoginAnswer::LoginAnswer(QString username, QString password, QString organization_id)
    : username_(std::move(username)),
      password_(std::move(password)),
      organization_id_(std::move(organization_id)) {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

void LoginAnswer::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // A box during start-up (a failed login, a store that cannot open) would wait forever.
        std::fprintf(stderr, "start-up stopped at a message box: %s\n",
                     box->text().toLocal8Bit().constData());
        std::exit(1);
    }
    auto* dialog = qobject_cast<LoginDialog*>(modal);
    if (!dialog) return;
    auto* username = dialog->findChild<QLineEdit*>(QStringLiteral("username_input"));
    auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("password_input"));
    auto* organization = dialog->findChild<QLineEdit*>(QStringLiteral("organization_id_input"));
    if (!username || !password || !organization) return;
    username->setText(username_);
    password->setText(password_);
    organization->setText(organization_id_);
    timer_.stop();
    answered_ = true;
    StepClock::step("login_answered");
    dialog->accept();
}
