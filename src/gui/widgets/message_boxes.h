#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Every message box of the program is made here: modal, over `parent`, with its text shown as
// plain text. The texts hold what users typed or chose (names, paths, a store's error text), and
// the toolkit would otherwise take a text that looks like markup for rich text.

void show_information(QWidget* parent, const QString& title, const QString& text);
void show_warning(QWidget* parent, const QString& title, const QString& text);
void show_error(QWidget* parent, const QString& title, const QString& text);

// A question with Yes and No; `default_button` is the one Enter presses. Escape and closing the
// box answer No.
QMessageBox::StandardButton ask_yes_no(QWidget* parent, const QString& title, const QString& text,
                                       QMessageBox::StandardButton default_button);
