#include "gui/widgets/toolkit_icon_engine.h"

#include <QApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtEndian>
#include <algorithm>

namespace {

int area(const QSize& size) { return size.width() * size.height(); }

// Scaled down to fit the size asked for, never up.
QSize fitted(QSize actual, const QSize& asked) {
    if (!actual.isNull() && (actual.width() > asked.width() || actual.height() > asked.height()))
        actual.scale(asked, Qt::KeepAspectRatio);
    return actual;
}

// Read as the PNG file it is: a reader left to find the format itself first loads every image
// format plugin of the toolkit to ask it.
void read_as_png(QImageReader& reader, const QString& path) {
    reader.setFileName(path);
    reader.setFormat("png");
    reader.setAutoDetectImageFormat(false);
}

// The size a PNG file's header gives, invalid for a file that is not PNG. Read here rather than
// by an image reader, which first reads the metadata of every image format plugin of the toolkit.
QSize png_size(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QSize();
    // The signature, then the header chunk, which must come first: its length, "IHDR", the
    // width and the height, each four bytes, most significant first.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return QSize();
    const auto number_at = [&head](int at) {
        const quint32 value = qFromBigEndian<quint32>(head.constData() + at);
        return value > 0x7fffffff ? 0 : int(value);
    };
    return QSize(number_at(16), number_at(20));
}

}  // namespace

ToolkitIconEngine::ToolkitIconEngine(const QStringList& paths) {
    for (const QString& path : paths) {
        const QSize size = png_size(path);
        if (!size.isEmpty()) images_.push_back(Image{path, size, QPixmap(), false});
    }
}

// The smallest image at least as large as the size asked for; failing that, the largest.
ToolkitIconEngine::Image* ToolkitIconEngine::best_for(const QSize& size) {
    const int wanted = area(size);
    Image* best = nullptr;
    for (Image& image : images_) {
        if (!best) {
            best = &image;
            continue;
        }
        const int a = area(image.size);
        const int b = area(best->size);
        const int chosen = std::min(a, b) >= wanted ? std::min(a, b) : std::max(a, b);
        if (chosen == a) best = &image;
    }
    return best;
}

const QPixmap& ToolkitIconEngine::read(Image& image) {
    if (!image.read) {
        image.read = true;
        QImageReader reader;
        read_as_png(reader, image.path);
        image.pixmap = QPixmap::fromImage(reader.read());
    }
    return image.pixmap;
}

QPixmap ToolkitIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) {
    Image* image = best_for(size);
    if (!image) return QPixmap();
    QPixmap pixmap = read(*image);
    if (pixmap.isNull()) return pixmap;
    const QSize actual = fitted(pixmap.size(), size);
    if (pixmap.size() != actual)
        pixmap = pixmap.scaled(actual, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal) {
        // Disabled, active and selected forms are the style's shading of the normal one.
        QStyleOption option(0);
        option.palette = QGuiApplication::palette();
        const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        if (!generated.isNull()) pixmap = generated;
    }
    return pixmap;
}

void ToolkitIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
                              QIcon::State state) {
    const qreal ratio = QCoreApplication::testAttribute(Qt::AA_UseHighDpiPixmaps)
                            ? painter->device()->devicePixelRatioF()
                            : 1.0;
    painter->drawPixmap(rect, pixmap(rect.size() * ratio, mode, state));
}

QSize ToolkitIconEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State) {
    const Image* image = best_for(size);
    return image ? fitted(image->size, size) : QSize();
}

QList<QSize> ToolkitIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const {
    QList<QSize> sizes;
    if (mode == QIcon::Normal && state == QIcon::Off)
        for (const Image& image : images_) sizes.append(image.size);
    return sizes;
}

QIconEngine* ToolkitIconEngine::clone() const { return new ToolkitIconEngine(*this); }

QString ToolkitIconEngine::key() const { return QStringLiteral("ToolkitIconEngine"); }
