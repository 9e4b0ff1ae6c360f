#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QProgressBar;
class QTimer;

// The frameless window shown while the program starts: a busy bar and a message that changes
// every 500 ms, once through the list, then rests on "読み込み中...".
class LoadingWindow : public QDialog {
    Q_OBJECT

  public:
    explicit LoadingWindow(QWidget* parent = nullptr);

    static const QStringList& messages();
    // Lays the first message out in a label's font, which loads the fonts the window needs. Done
    // before the window is made, it runs while the session bus connects on its thread
    // (SessionBusPreconnect), which the window's first text would otherwise wait for.
    static void load_fonts();
    int current_message_index() const { return current_message_index_; }
    QTimer* timer() const { return timer_; }

  public slots:
    void update_message();

  private:
    QLabel* label_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTimer* timer_ = nullptr;
    int current_message_index_ = 0;
};
