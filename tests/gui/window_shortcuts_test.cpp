#include "gui/window/window_shortcuts.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Ctrl+A selects all in a text field on every platform: the window's shortcut wins over it,
// while a field of another window keeps the key.
TEST(WindowShortcuts, HoldWhileATextFieldOfTheWindowHasTheCursor) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit("text", &window);
    layout->addWidget(field);
    auto* button = new QWidget(&window);
    layout->addWidget(button);
    int runs = 0;
    WindowShortcuts shortcuts(&window);
    shortcuts.add(QKeySequence(Qt::CTRL | Qt::Key_A), button, [&runs] { ++runs; });
    EXPECT_EQ(button->toolTip(), "Ctrl+A");

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    field->deselect();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(field->hasSelectedText());

    QWidget other;
    auto* other_field = new QLineEdit("other", &other);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    other_field->setFocus();
    QTest::keyClick(other_field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(other_field->hasSelectedText());
}

}  // namespace
