#include "support/gui/modal_script.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QInputDialog>
#include <QPushButton>
#include <QTest>

ModalScript::ModalScript() {
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, &ModalScript::poll);
    timer_.start();
}

ModalScript::~ModalScript() {
    timer_.stop();
    if (!steps_.empty())
        ADD_FAILURE() << steps_.size() << " modal step(s) never ran; next expected "
                      << steps_.front().class_name;
}

ModalScript& ModalScript::message_box(QMessageBox::Icon icon, const QString& title,
                                      const QString& text, QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton press,
                                      std::optional<QMessageBox::StandardButton> default_button,
                                      Qt::TextFormat format) {
    steps_.push_back({"QMessageBox", [=](QWidget* widget) {
                          auto* box = static_cast<QMessageBox*>(widget);
                          EXPECT_EQ(box->icon(), icon) << title.toStdString();
                          EXPECT_EQ(box->windowTitle(), title);
                          EXPECT_EQ(box->text(), text);
                          EXPECT_EQ(box->textFormat(), format) << text.toStdString();
                          EXPECT_EQ(box->standardButtons(), buttons) << text.toStdString();
                          if (default_button) {
                              EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                                        box->button(*default_button))
                                  << text.toStdString();
                          }
                          QAbstractButton* button = box->button(press);
                          if (button) {
                              button->click();
                          } else {
                              ADD_FAILURE() << "no such button on " << text.toStdString();
                              box->reject();
                          }
                      }});
    return *this;
}

ModalScript& ModalScript::message_box_escape(QMessageBox::Icon icon, const QString& title,
                                             const QString& text,
                                             QMessageBox::StandardButtons buttons) {
    steps_.push_back({"QMessageBox", [=](QWidget* widget) {
                          auto* box = static_cast<QMessageBox*>(widget);
                          EXPECT_EQ(box->icon(), icon);
                          EXPECT_EQ(box->windowTitle(), title);
                          EXPECT_EQ(box->text(), text);
                          EXPECT_EQ(box->textFormat(), Qt::PlainText) << text.toStdString();
                          EXPECT_EQ(box->standardButtons(), buttons);
                          QTest::keyClick(box, Qt::Key_Escape);
                          // A box without an escape button ignores the key: close it anyway.
                          if (box->isVisible()) {
                              ADD_FAILURE() << "Escape did not close " << text.toStdString();
                              box->reject();
                          }
                      }});
    return *this;
}

ModalScript& ModalScript::text_prompt(const QString& title, const QString& label,
                                      QLineEdit::EchoMode echo, std::optional<QString> answer) {
    steps_.push_back({"QInputDialog", [=](QWidget* widget) {
                          auto* prompt = static_cast<QInputDialog*>(widget);
                          EXPECT_EQ(prompt->windowTitle(), title);
                          EXPECT_EQ(prompt->labelText(), label);
                          EXPECT_EQ(prompt->inputMode(), QInputDialog::TextInput);
                          EXPECT_EQ(prompt->textEchoMode(), echo) << label.toStdString();
                          if (answer) {
                              prompt->setTextValue(*answer);
                              prompt->accept();
                          } else {
                              prompt->reject();
                          }
                      }});
    return *this;
}

ModalScript& ModalScript::file_dialog(const QString& title, const QString& filter,
                                      std::optional<QString> path) {
    steps_.push_back({"QFileDialog", [=](QWidget* widget) {
                          auto* dialog = static_cast<QFileDialog*>(widget);
                          EXPECT_EQ(dialog->windowTitle(), title);
                          EXPECT_EQ(dialog->nameFilters(), QStringList{filter});
                          if (path) {
                              dialog->selectFile(*path);
                              // selectFile() leaves a focused name field as it is.
                              if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                                  name->setText(*path);
                              // Queued, so that a box the dialog opens on accepting (replace an
                              // existing file?) can be answered by the next step.
                              QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
                          } else {
                              dialog->reject();
                          }
                      }});
    return *this;
}

void ModalScript::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return;
    for (const auto& seen : handled_)
        if (seen == modal) return;
    if (steps_.empty()) {
        close_if_left_unanswered(modal);
        return;
    }
    handled_.emplace_back(modal);

    Step step = steps_.front();
    steps_.pop_front();
    if (!modal->inherits(step.class_name)) {
        fail_and_close(modal, std::string("expected a ") + step.class_name + ", got");
        return;
    }
    step.act(modal);
}

void ModalScript::close_if_left_unanswered(QWidget* modal) {
    // Another script may still answer it; only a box nobody takes within a while is a fault.
    if (unanswered_ != modal) {
        unanswered_ = modal;
        unanswered_since_.start();
        return;
    }
    if (unanswered_since_.elapsed() < 3000) return;
    handled_.emplace_back(modal);
    fail_and_close(modal, "unexpected");
}

void ModalScript::fail_and_close(QWidget* modal, const std::string& what) {
    ADD_FAILURE() << what << " a " << modal->metaObject()->className() << " titled "
                  << modal->windowTitle().toStdString();
    if (auto* box = qobject_cast<QMessageBox*>(modal))
        ADD_FAILURE() << "its text: " << box->text().toStdString();
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
    else
        modal->close();
}

void ModalScript::expect_done(int timeout_ms) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!steps_.empty() && elapsed.elapsed() < timeout_ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " modal step(s) never ran";
}

void set_line_edit(QWidget* parent, const char* object_name, const QString& text) {
    auto* edit = parent->findChild<QLineEdit*>(object_name);
    ASSERT_NE(edit, nullptr) << "no QLineEdit named " << object_name;
    edit->setText(text);
}
