#pragma once

#include <QDateTime>
#include <QFont>
#include <QPainter>
#include <QWidget>

// One window painting the texts of the main window in the same fonts (the toolkit's default
// font, the clock in Arial at 12 points), so that it loads the same Japanese fonts and glyphs.
class TextWindow : public QWidget {
  public:
    TextWindow() { setWindowTitle(QStringLiteral("在庫管理ソフトウェア 3.0")); }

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
