// The start-up baseline with the program's texts: a Qt program that opens one 1200 x 800 window
// and paints the texts of the main window on it, in the same fonts (the toolkit's default font,
// the clock in Arial at 12 points), so that it loads the same Japanese fonts and glyphs. Nothing
// of ours: no widgets but the window, no store, no login.
#include <QDateTime>
#include <QFont>
#include <QPainter>

#include "bare_start.h"

namespace {

class TextWindow : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        static const char* const texts[] = {
            "商品を追加", "商品を編集", "商品を削除", "検索 (商品名またはID)",
            "ID",         "商品名",     "数量",       "価格",
            "ファイル",   "設定",       "ヘルプ",     "Team Tessarouvine"};
        QPainter painter(this);
        int y = 20;
        for (const char* text : texts) {
            painter.drawText(10, y, QString::fromUtf8(text));
            y += 24;
        }
        painter.setFont(QFont(QStringLiteral("Arial"), 12));
        painter.drawText(
            10, y, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
};

}  // namespace

int main(int, char* argv[]) {
    return run_bare_window(argv[0], [] {
        auto window = std::make_unique<TextWindow>();
        window->setWindowTitle(QStringLiteral("在庫管理ソフトウェア 3.0"));
        return window;
    });
}
