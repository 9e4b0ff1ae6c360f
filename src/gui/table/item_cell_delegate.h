#pragma once

#include <QStyledItemDelegate>

// Draws and edits the item table's cells as the toolkit does, and gives each cell its tooltip
// when it is asked for: the model's own tooltip first (the mark of a cell edited in place),
// then the cell's whole text when the cell is too small to show it. Both are shown as the
// plain text they are.
class ItemCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tooltip as plain text; empty when there is none.
    QString tooltip_text(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  private:
    // True when the cell drawn with this option does not show all of its text.
    static bool cuts_text(const QStyleOptionViewItem& option);
};
