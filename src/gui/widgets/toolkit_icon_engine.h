#pragma once

#include <QIconEngine>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <vector>

// An icon made of PNG files, one per size, each decoded only when an icon of its size is first
// drawn (a button shown at one scale needs one of them, not all); only their headers are read
// when it is made. Which file serves a size, and how it is scaled and shaded for a mode, follow
// the toolkit's own icons made of files, so the icon looks the same as one the style would make
// from the same files.
class ToolkitIconEngine : public QIconEngine {
  public:
    // The files that cannot be read are left out.
    explicit ToolkitIconEngine(const QStringList& paths);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode = QIcon::Normal,
                                QIcon::State state = QIcon::Off) const override;
    QIconEngine* clone() const override;
    QString key() const override;

  private:
    struct Image {
        QString path;
        QSize size;
        QPixmap pixmap;
        bool read = false;
    };

    Image* best_for(const QSize& size);
    const QPixmap& read(Image& image);

    std::vector<Image> images_;
};
