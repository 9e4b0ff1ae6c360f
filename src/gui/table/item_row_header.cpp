#include "gui/table/item_row_header.h"

#include <QAbstractItemModel>
#include <QEvent>

namespace {

// Enough for the first and last hundred rows of many reloads; past it the sizes are measured
// afresh.
constexpr int kept_sizes = 4096;

}  // namespace

ItemRowHeader::ItemRowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {
    // As the table view sets up its own row header: a click selects the row, and the rows of
    // the selection show highlighted.
    setSectionsClickable(true);
    setHighlightSections(true);
}

QSize ItemRowHeader::sectionSizeFromContents(int logicalIndex) const {
    // The row header's sections show only their text: no icon, font or sort indicator of their
    // own, so the text alone decides the size.
    const QString text =
        model() ? model()->headerData(logicalIndex, orientation()).toString() : QString();
    const auto kept = sizes_.constFind(text);
    if (kept != sizes_.constEnd()) return *kept;
    const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    if (sizes_.size() >= kept_sizes) sizes_.clear();
    sizes_.insert(text, size);
    return size;
}

bool ItemRowHeader::event(QEvent* event) {
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) sizes_.clear();
    return QHeaderView::event(event);
}
