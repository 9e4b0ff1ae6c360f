#include "gui/widgets/dialog_buttons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <memory>

#include "gui/widgets/toolkit_icon_engine.h"

namespace {

// The application's style, with the OK and Cancel icons taken from the toolkit's own set, in the
// sizes the toolkit offers, without asking the icon theme. Each image is read when a button
// first draws its size; should the toolkit hold none, the style is asked as usual.
class ToolkitButtonIconStyle : public QProxyStyle {
  public:
    using QProxyStyle::QProxyStyle;

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option,
                       const QWidget* widget) const override {
        QIcon* kept = pixmap == SP_DialogOkButton       ? &ok_icon_
                      : pixmap == SP_DialogCancelButton ? &cancel_icon_
                                                        : nullptr;
        if (!kept) return QProxyStyle::standardIcon(pixmap, option, widget);
        if (kept->isNull()) *kept = toolkit_icon(pixmap == SP_DialogOkButton ? "ok" : "cancel");
        return kept->isNull() ? QProxyStyle::standardIcon(pixmap, option, widget) : *kept;
    }

  private:
    // Null when the toolkit holds none of the images.
    static QIcon toolkit_icon(const char* name) {
        QStringList paths;
        for (int size : {16, 32, 128})
            paths.append(QStringLiteral(
                             ":/qt-project.org/styles/commonstyle/images/standardbutton-%1-%2.png")
                             .arg(QLatin1String(name))
                             .arg(size));
        auto engine = std::make_unique<ToolkitIconEngine>(paths);
        if (engine->availableSizes().isEmpty()) return QIcon();
        return QIcon(engine.release());
    }

    mutable QIcon ok_icon_;
    mutable QIcon cancel_icon_;
};

// One for the program, made from the application's style on first use and owned by the
// application object. Null when that style cannot be made again by its name: the buttons then
// keep the application's style.
QStyle* button_box_style() {
    static QPointer<QStyle> style;
    if (!style) {
        if (QStyle* base = QStyleFactory::create(QApplication::style()->objectName())) {
            style = new ToolkitButtonIconStyle(base);
            style->setParent(qApp);
        }
    }
    return style;
}

}  // namespace

QDialogButtonBox* new_ok_cancel_buttons(QWidget* parent) {
    auto* buttons = new QDialogButtonBox(Qt::Horizontal, parent);
    // The box hands its style on to the buttons it makes.
    if (QStyle* style = button_box_style()) buttons->setStyle(style);
    buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    return buttons;
}
