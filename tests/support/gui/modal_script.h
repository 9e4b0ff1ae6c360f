#pragma once

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Answers the modal widgets a command opens, in order. Build the script first, then trigger the
// command (which blocks in the modal loops); each step waits for the next active modal widget
// that no earlier step handled, checks it and answers it. Mismatches are reported as test
// failures and the unexpected widget is closed, so a test never hangs.
//
//   ModalScript script;
//   script.message_box(QMessageBox::Warning, "入力エラー", "...", QMessageBox::Ok);
//   window.show_add_item_dialog();
//   script.expect_done();
class ModalScript : public QObject {
    Q_OBJECT

  public:
    ModalScript();
    ~ModalScript() override;

    // A QMessageBox with exactly this icon, title, text and buttons; `press` answers it.
    // `default_button` is checked when given. The program's own boxes show their text as plain
    // text; a box of the toolkit's own (the file dialog's replace question) keeps Qt::AutoText.
    ModalScript& message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                             QMessageBox::StandardButtons buttons,
                             QMessageBox::StandardButton press = QMessageBox::Ok,
                             std::optional<QMessageBox::StandardButton> default_button = {},
                             Qt::TextFormat format = Qt::PlainText);
    // The same box, plain text, answered with the Escape key.
    ModalScript& message_box_escape(QMessageBox::Icon icon, const QString& title,
                                    const QString& text, QMessageBox::StandardButtons buttons);
    // A QInputDialog text prompt; nullopt cancels it.
    ModalScript& text_prompt(const QString& title, const QString& label, QLineEdit::EchoMode echo,
                             std::optional<QString> answer);
    // A QFileDialog with this title and name filter; nullopt cancels it.
    ModalScript& file_dialog(const QString& title, const QString& filter,
                             std::optional<QString> path);
    // Any modal widget of class T (a dialog of ours); `act` fills and answers it.
    template <typename T>
    ModalScript& dialog(std::function<void(T*)> act) {
        steps_.push_back({T::staticMetaObject.className(),
                          [act](QWidget* widget) { act(static_cast<T*>(widget)); }});
        return *this;
    }

    // Processes events until every step has run (failing after the time-out).
    void expect_done(int timeout_ms = 10000);
    bool done() const { return steps_.empty(); }

  private:
    struct Step {
        const char* class_name;
        std::function<void(QWidget*)> act;
    };
    void poll();
    // Fails and closes a modal widget that no step of any script answers.
    void close_if_left_unanswered(QWidget* modal);
    // Reports the widget as a test failure and closes it, so the command under test goes on.
    void fail_and_close(QWidget* modal, const std::string& what);

    std::deque<Step> steps_;
    std::vector<QPointer<QWidget>> handled_;
    QTimer timer_;
    QPointer<QWidget> unanswered_;
    QElapsedTimer unanswered_since_;
};

// The answer a dialog helper types into a QLineEdit found by object name (fails when missing).
void set_line_edit(QWidget* parent, const char* object_name, const QString& text);
