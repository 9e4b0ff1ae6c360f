#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QString>
#include <optional>
#include <vector>

#include "core/items/column_titles.h"
#include "core/items/item_list.h"

// The rows the item table shows: the display texts of the first four values of each item. A
// cell whose item had fewer values holds nothing, as an empty table cell would. Cells can be
// edited in place; that changes only the text shown here, never the store.
//
// The items are kept in the store's compact list and a cell's text is made when it is asked
// for: a view asks only for the rows on screen, so a reload of 100k items costs no more than
// moving the list in. Texts typed in place lie in a small overlay beside the list.
class ItemTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int column_count = static_cast<int>(shown_column_count);

    explicit ItemTableModel(QObject* parent = nullptr);

    // Replaces every row in one reset (views drop their current row and selection).
    void set_items(ItemList items);

    // The text of a cell, or nullopt when the cell holds nothing or lies outside the table.
    std::optional<QString> cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // The tooltip of a cell edited in place: its text is shown, not stored.
    static QString unsaved_mark();

  private:
    // How a cell looks besides its text: numbers right-aligned, a cell edited in place in
    // italics with the unsaved mark as its tooltip.
    QVariant cell_look(const QModelIndex& index, int role) const;

    static quint64 cell_key(int row, int column) {
        return (static_cast<quint64>(row) << 2) | static_cast<quint64>(column);
    }

    ItemList items_;
    // Texts typed into cells in place, by cell_key; they replace what the item would show.
    QHash<quint64, QString> edited_;
};
