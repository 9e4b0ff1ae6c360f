#include "gui/table/item_table_view.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <algorithm>
#include <array>

#include "gui/table/item_cell_delegate.h"

namespace {

// A text as wide as a column's usual content: ids of up to eight digits, quantities of up to
// seven, prices such as 1234567.25.
const char* usual_content(int column) {
    static const std::array<const char*, 4> samples = {"00000000", "", "0000000", "0000000.00"};
    return column >= 0 && column < static_cast<int>(samples.size())
               ? samples[static_cast<std::size_t>(column)]
               : "";
}

constexpr int name_column = 1;

}  // namespace

ItemTableView::ItemTableView(QWidget* parent) : QTableView(parent) {
    setItemDelegate(new ItemCellDelegate(this));
    // Tab would otherwise walk through every cell and keep the keyboard inside the table.
    setTabKeyNavigation(false);
}

void ItemTableView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    lay_out_columns();
}

void ItemTableView::lay_out_columns() {
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < header->count(); ++column) {
        if (column == name_column) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
        } else {
            header->setSectionResizeMode(column, QHeaderView::Interactive);
            header->resizeSection(column, usual_column_width(column));
        }
    }
}

int ItemTableView::usual_column_width(int column) const {
    // The room a cell and a header section keep around their text.
    const int cell_margin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int header_margin =
        2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, horizontalHeader());
    const QFontMetrics cell_metrics(font());
    const int cell = cell_metrics.horizontalAdvance(QString::fromLatin1(usual_content(column))) +
                     cell_margin + cell_metrics.averageCharWidth();
    const QString label =
        model() ? model()->headerData(column, Qt::Horizontal).toString() : QString();
    const int heading = horizontalHeader()->fontMetrics().horizontalAdvance(label) + header_margin;
    return std::max(cell, heading);
}

void ItemTableView::focusInEvent(QFocusEvent* event) {
    const bool had_current = currentIndex().isValid();
    QTableView::focusInEvent(event);
    // The focus alone chooses nothing (see the class comment).
    if (!had_current && currentIndex().isValid()) selectionModel()->clearCurrentIndex();
}

std::optional<int> ItemTableView::chosen_row() const {
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !selectionModel()) return std::nullopt;
    // Ranges, not indexes: a selection of every cell of 100k rows is one range.
    const QItemSelection selection = selectionModel()->selection();
    if (selection.isEmpty()) return std::nullopt;
    for (const QItemSelectionRange& range : selection) {
        if (range.top() != current.row() || range.bottom() != current.row()) return std::nullopt;
    }
    return current.row();
}

void ItemTableView::commit_open_editor() {
    if (state() != QAbstractItemView::EditingState) return;
    // An editor is only ever open on the current cell: moving away commits and closes it.
    QWidget* editor = indexWidget(currentIndex());
    if (!editor) return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}
