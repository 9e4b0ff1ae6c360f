#include "gui/widgets/toolkit_icon_style.h"

#include <QApplication>
#include <QStyleOption>
#include <QVector>
#include <memory>

#include "gui/widgets/toolkit_icon_engine.h"

namespace {

// Null when the toolkit holds none of the images; name holds %1 for the size.
QIcon toolkit_icon(const QString& name, const QVector<int>& sizes) {
    QStringList paths;
    for (int size : sizes)
        paths.append(QStringLiteral(":/qt-project.org/styles/commonstyle/images/") +
                     name.arg(size));
    auto engine = std::make_unique<ToolkitIconEngine>(paths);
    if (engine->availableSizes().isEmpty()) return QIcon();
    return QIcon(engine.release());
}

bool right_to_left(const QStyleOption* option) {
    return option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
}

}  // namespace

ToolkitIconStyle::ToolkitIconStyle(QStyle* base) : QProxyStyle(base) {}

QIcon ToolkitIconStyle::standardIcon(StandardPixmap pixmap, const QStyleOption* option,
                                     const QWidget* widget) const {
    const bool rtl = right_to_left(option);
    QIcon* kept = nullptr;
    const char* name = nullptr;
    switch (pixmap) {
        case SP_DialogOkButton:
            kept = &ok_icon_;
            name = "standardbutton-ok-%1.png";
            break;
        case SP_DialogCancelButton:
            kept = &cancel_icon_;
            name = "standardbutton-cancel-%1.png";
            break;
        case SP_ToolBarHorizontalExtensionButton:
            kept = rtl ? &overflow_icon_right_to_left_ : &overflow_icon_;
            name = rtl ? "toolbar-ext-h-rtl-%1.png" : "toolbar-ext-h-%1.png";
            break;
        default:
            return QProxyStyle::standardIcon(pixmap, option, widget);
    }
    if (kept->isNull()) {
        const bool arrow = pixmap == SP_ToolBarHorizontalExtensionButton;
        *kept = toolkit_icon(QLatin1String(name),
                             arrow ? QVector<int>{8, 16, 32} : QVector<int>{16, 32, 128});
    }
    return kept->isNull() ? QProxyStyle::standardIcon(pixmap, option, widget) : *kept;
}

void use_toolkit_icon_style() {
    // The proxy takes the style over from the application, which then leaves it alive.
    QApplication::setStyle(new ToolkitIconStyle(QApplication::style()));
}
