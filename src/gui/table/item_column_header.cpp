#include "gui/table/item_column_header.h"

#include <QAbstractItemModel>
#include <QItemSelectionModel>
#include <QStyle>
#include <QStyleOptionHeader>

ItemColumnHeader::ItemColumnHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // As the table view sets up its own column header: a click selects the column, and the
    // columns of the selection show highlighted.
    setSectionsClickable(true);
    setHighlightSections(true);
    // Connected before the view's own fitting of the section, which then measures in bold.
    connect(this, &QHeaderView::sectionHandleDoubleClicked, this,
            &ItemColumnHeader::measure_in_bold);
}

void ItemColumnHeader::setSelectionModel(QItemSelectionModel* selection_model) {
    QHeaderView::setSelectionModel(selection_model);
    if (selection_model && !in_bold_)
        connect(selection_model, &QItemSelectionModel::selectionChanged, this,
                &ItemColumnHeader::measure_in_bold);
}

QSize ItemColumnHeader::sectionSizeFromContents(int logicalIndex) const {
    if (in_bold_ || !model()) return QHeaderView::sectionSizeFromContents(logicalIndex);
    // As the toolkit measures a section, in the header's own font: the item table's sections
    // show only their label, with no size, font or icon of their own.
    ensurePolished();
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.section = logicalIndex;
    option.fontMetrics = fontMetrics();
    option.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    if (isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
    return style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), this);
}

void ItemColumnHeader::measure_in_bold() {
    if (in_bold_) return;
    in_bold_ = true;
    if (selectionModel())
        disconnect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   &ItemColumnHeader::measure_in_bold);
    // Drops the size hint measured so far; the view lays itself out again for the new one.
    if (count() > 0) headerDataChanged(orientation(), 0, count() - 1);
    updateGeometry();
    emit geometriesChanged();
}
