#include "gui/table/item_cell_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace {

// Tooltips take markup for rich text; this keeps every character, space and line as it is.
QString as_html(const QString& plain) {
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + plain.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace

QString ItemCellDelegate::tooltip_text(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    if (!index.isValid()) return QString();
    QStringList lines;
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty()) lines << own;
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cuts_text(cell)) lines << index.data(Qt::DisplayRole).toString();
    return lines.join(QLatin1Char('\n'));
}

bool ItemCellDelegate::cuts_text(const QStyleOptionViewItem& option) {
    if (option.text.isEmpty()) return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The room the style leaves for the text, less the margin it draws inside that room.
    QRect room = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    room.adjust(margin, 0, -margin, 0);
    QString text = option.text;
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    int flags = Qt::TextExpandTabs;
    if (option.features & QStyleOptionViewItem::WrapText) flags |= Qt::TextWordWrap;
    const QRect needed =
        QFontMetrics(option.font).boundingRect(QRect(0, 0, room.width(), 1 << 20), flags, text);
    return needed.width() > room.width() || needed.height() > room.height();
}

bool ItemCellDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = tooltip_text(option, index);
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    const QRect cell = view->visualRect(index);
    QToolTip::showText(event->globalPos(), as_html(text), view,
                       QRect(view->viewport()->mapToGlobal(cell.topLeft()), cell.size()));
    event->accept();
    return true;
}
