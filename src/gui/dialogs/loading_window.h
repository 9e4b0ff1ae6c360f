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
