// The start-up baseline with the program's three windows, in plain Qt: the loading window (a
// label over a busy progress bar), then the login form with the same labels, fields and buttons,
// answered the moment it is shown, then the window with the main window's texts
// (text_window.h). Nothing of ours: no store, no accounts, no widgets of the main window.
#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "bare_start.h"
#include "text_window.h"

namespace {

QDialog* new_loading_window(QWidget* parent) {
    auto* loading = new QDialog(parent);
    loading->setWindowTitle(QStringLiteral("読み込み中"));
    loading->setGeometry(300, 300, 300, 100);
    loading->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    auto* layout = new QVBoxLayout(loading);
    layout->addWidget(new QLabel(QStringLiteral("サーバーに接続中..."), loading));
    auto* progress = new QProgressBar(loading);
    progress->setRange(0, 0);
    layout->addWidget(progress);
    return loading;
}

// The login form, accepted as soon as it is the active modal window.
void answer_login_form(QWidget* parent) {
    QDialog login(parent);
    login.setWindowTitle(QStringLiteral("ログイン"));
    login.setGeometry(200, 200, 300, 150);
    auto* form = new QFormLayout(&login);
    form->addRow(QStringLiteral("ユーザー名:"), new QLineEdit(&login));
    form->addRow(QStringLiteral("パスワード:"), new QLineEdit(&login));
    form->addRow(QStringLiteral("組織ID (オプション):"), new QLineEdit(&login));
    form->addRow(new QPushButton(QStringLiteral("新規登録"), &login));
    // Plain buttons: the toolkit's button box would look its icons up in the icon theme.
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(new QPushButton(QStringLiteral("OK"), &login));
    buttons->addWidget(new QPushButton(QStringLiteral("Cancel"), &login));
    form->addRow(buttons);
    QTimer answer;
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QApplication::activeModalWidget() != &login) return;
        answer.stop();
        StepClock::step("login_answered");
        login.accept();
    });
    answer.start();
    login.exec();
}

}  // namespace

int main(int, char* argv[]) {
    return run_bare_window(argv[0], [] {
        auto window = std::make_unique<TextWindow>();
        QDialog* loading = new_loading_window(window.get());
        loading->show();
        QApplication::processEvents();
        answer_login_form(window.get());
        loading->close();
        return window;
    });
}
