#include "gui/table/item_table_model.h"

#include <QFont>
#include <array>
#include <string_view>
#include <utility>

#include "common/number_text.h"
#include "core/items/column_titles.h"

namespace {

const std::array<QString, ItemTableModel::column_count>& header_labels() {
    static const std::array<QString, ItemTableModel::column_count> labels = [] {
        std::array<QString, ItemTableModel::column_count> titles;
        for (std::size_t column = 0; column < titles.size(); ++column)
            titles[column] = QString::fromUtf8(column_titles[column].data(),
                                               static_cast<int>(column_titles[column].size()));
        return titles;
    }();
    return labels;
}

}  // namespace

ItemTableModel::ItemTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void ItemTableModel::set_items(ItemList items) {
    beginResetModel();
    items_ = std::move(items);
    edited_.clear();
    endResetModel();
}

std::optional<QString> ItemTableModel::cell(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= column_count) return std::nullopt;
    const auto edited = edited_.constFind(cell_key(row, column));
    if (edited != edited_.constEnd()) return *edited;
    const auto item = static_cast<std::size_t>(row);
    const auto index = static_cast<std::size_t>(column);
    switch (items_.kind(item, index)) {
        case ValueKind::integer:
            return QString::number(items_.integer(item, index));
        case ValueKind::real:
            return QString::fromStdString(number_text(items_.real(item, index)));
        case ValueKind::text: {
            const std::string_view text = items_.text(item, index);
            return QString::fromUtf8(text.data(), static_cast<int>(text.size()));
        }
        case ValueKind::none:
            break;
    }
    return std::nullopt;
}

int ItemTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int ItemTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : column_count;
}

QVariant ItemTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return cell_look(index, role);
    std::optional<QString> text = cell(index.row(), index.column());
    if (!text) return {};
    return *text;
}

QVariant ItemTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 &&
        section < column_count)
        return header_labels()[static_cast<std::size_t>(section)];
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ItemTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool ItemTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.row() >= rowCount() ||
        index.column() >= column_count)
        return false;
    // Editing an empty cell gives it a text, as typing into an empty table cell would.
    edited_.insert(cell_key(index.row(), index.column()), value.toString());
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

QString ItemTableModel::unsaved_mark() { return QStringLiteral("未保存（表示だけの変更です）"); }

QVariant ItemTableModel::cell_look(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= column_count) return {};
    const bool edited = edited_.contains(cell_key(index.row(), index.column()));
    switch (role) {
        case Qt::TextAlignmentRole:
            // ID, 数量 and 価格 line up on their last digit.
            if (index.column() == 1) return {};
            return static_cast<int>(Qt::AlignRight | Qt::AlignVCenter);
        case Qt::FontRole: {
            if (!edited) return {};
            QFont font;
            font.setItalic(true);
            return font;
        }
        case Qt::ToolTipRole:
            return edited ? unsaved_mark() : QVariant();
        default:
            return {};
    }
}
