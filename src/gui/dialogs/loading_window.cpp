#include "gui/dialogs/loading_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const char* const first_message = "サーバーに接続中...";

}  // namespace

LoadingWindow::LoadingWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle("読み込み中");
    setGeometry(300, 300, 300, 100);
    // A plain top-level window: no frame, no title bar, none of the dialog's own hints.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);

    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(first_message, this);
    label_->setObjectName("label");
    layout->addWidget(label_);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    // An empty range shows the bar as a busy indicator.
    progress_->setRange(0, 0);
    layout->addWidget(progress_);

    timer_ = new QTimer(this);
    timer_->setObjectName("timer");
    connect(timer_, &QTimer::timeout, this, &LoadingWindow::update_message);
    timer_->start(500);
}

void LoadingWindow::load_fonts() {
    QFontMetrics(QApplication::font("QLabel")).boundingRect(QString::fromUtf8(first_message));
}

const QStringList& LoadingWindow::messages() {
    static const QStringList list = {"サーバーに接続中",     "プロファイルの読み込み中",
                                     "ファイルの読み込み中", "コンフィグの確認中",
                                     "GUIの準備中",          "読み込み中"};
    return list;
}

void LoadingWindow::update_message() {
    if (current_message_index_ < messages().size()) {
        label_->setText(messages().at(current_message_index_) + "...");
        ++current_message_index_;
        return;
    }
    label_->setText("読み込み中...");
    timer_->stop();
}
