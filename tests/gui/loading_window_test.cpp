#include "gui/dialogs/loading_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

TEST(LoadingWindowTest, FramelessWindowWithMessageAndBusyBar) {
    LoadingWindow window;
    EXPECT_EQ(window.windowTitle(), "読み込み中");
    EXPECT_EQ(window.geometry(), QRect(300, 300, 300, 100));
    EXPECT_EQ(window.windowFlags(), Qt::Window | Qt::FramelessWindowHint);

    auto* layout = qobject_cast<QVBoxLayout*>(window.layout());
    ASSERT_NE(layout, nullptr);
    ASSERT_EQ(layout->count(), 2);
    auto* label = qobject_cast<QLabel*>(layout->itemAt(0)->widget());
    auto* progress = qobject_cast<QProgressBar*>(layout->itemAt(1)->widget());
    ASSERT_NE(label, nullptr);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(label->objectName(), "label");
    EXPECT_EQ(label->text(), "サーバーに接続中...");
    EXPECT_EQ(progress->objectName(), "progress");
    EXPECT_EQ(progress->minimum(), 0);
    EXPECT_EQ(progress->maximum(), 0);

    EXPECT_TRUE(window.timer()->isActive());
    EXPECT_FALSE(window.timer()->isSingleShot());
    EXPECT_EQ(window.timer()->interval(), 500);
}

TEST(LoadingWindowTest, TicksShowEachMessageOnceThenRest) {
    LoadingWindow window;
    auto* label = window.findChild<QLabel*>("label");
    ASSERT_NE(label, nullptr);
    const QStringList expected = {"サーバーに接続中...",     "プロファイルの読み込み中...",
                                  "ファイルの読み込み中...", "コンフィグの確認中...",
                                  "GUIの準備中...",          "読み込み中..."};
    for (int tick = 0; tick < expected.size(); ++tick) {
        window.update_message();
        EXPECT_EQ(label->text(), expected[tick]) << "tick " << tick + 1;
        EXPECT_EQ(window.current_message_index(), tick + 1);
        EXPECT_TRUE(window.timer()->isActive()) << "tick " << tick + 1;
    }
    window.update_message();
    EXPECT_EQ(label->text(), "読み込み中...");
    EXPECT_FALSE(window.timer()->isActive());
    window.update_message();
    EXPECT_EQ(label->text(), "読み込み中...");
    EXPECT_EQ(window.current_message_index(), 6);
}

TEST(LoadingWindowTest, TimerDrivesTheMessagesUntilItStops) {
    LoadingWindow window;
    // Same ticks, without waiting half a second for each.
    window.timer()->setInterval(0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.timer()->isActive(); }));
    EXPECT_EQ(window.current_message_index(), 6);
    EXPECT_EQ(window.findChild<QLabel*>("label")->text(), "読み込み中...");
}

}  // namespace
