#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "core/item.h"

// The rows the item table shows: the display texts of the first four values of each item. A
// cell whose item had fewer values holds nothing, as an empty table cell would. Cells can be
// edited in place; that changes only the text shown here, never the store.
class ItemTableModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    static constexpr int column_count = 4;

    explicit ItemTableModel(QObject* parent = nullptr);

    // Replaces every row in one reset (views drop their current row and selection).
    void set_items(const std::vector<Item>& items);

    // The text of a cell, or nullopt when the cell holds nothing or lies outside the table.
    std::optional<QString> cell(int row, int column) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  private:
    using Row = std::array<std::optional<QString>, column_count>;
    std::vector<Row> rows_;
};
