#include <QLineEdit>

#include "add_item_dialog.h"
#include "edit_item_dialog.h"
#include "inventory_app.h"
#include "item_table_model.h"
#include "message_boxes.h"
#include "number_input.h"

namespace {

const QString input_error_title = QStringLiteral("入力エラー");
const QString selection_error_title = QStringLiteral("選択エラー");

struct Amounts {
    std::int64_t quantity;
    double price;
};

// The dialog's quantity and price as numbers, or nullopt after the input warning for an empty
// field or a text that does not read as a number.
std::optional<Amounts> read_fields(QWidget* parent, const QString& name, const QString& quantity,
                                   const QString& price) {
    if (name.isEmpty() || quantity.isEmpty() || price.isEmpty()) {
        show_warning(parent, input_error_title,
                     QStringLiteral("すべてのフィールドを入力してください。"));
        return std::nullopt;
    }
    const std::optional<std::int64_t> quantity_value = integer_input(quantity);
    const std::optional<double> price_value = float_input(price);
    if (!quantity_value || !price_value) {
        show_warning(parent, input_error_title,
                     QStringLiteral("数量は整数、価格は数値で入力してください。"));
        return std::nullopt;
    }
    return Amounts{*quantity_value, *price_value};
}

}  // namespace

void InventoryApp::show_add_item_dialog() {
    AddItemDialog dialog(this);
    if (dialog.exec() != QDialog::Accepted) return;
    const NewItemInfo info = dialog.get_item_info();
    const std::optional<Amounts> amounts = read_fields(this, info.name, info.quantity, info.price);
    if (!amounts) return;
    if (!renew_store()) return;
    const bool added = with_wait_cursor([&] {
        return db_->add_item(info.name.toStdString(), amounts->quantity, amounts->price,
                             current_organization_id_);
    });
    if (added)
        load_items();
    else
        show_error(this, QStringLiteral("エラー"), QStringLiteral("商品の追加に失敗しました。"));
}

void InventoryApp::show_edit_item_dialog() {
    const std::optional<int> row = current_row();
    if (!row) {
        show_warning(this, selection_error_title,
                     QStringLiteral("編集する商品を選択してください。"));
        return;
    }
    std::optional<QString> cells[ItemTableModel::column_count];
    bool complete = true;
    for (int column = 0; column < ItemTableModel::column_count; ++column) {
        cells[column] = model_->cell(*row, column);
        complete = complete && cells[column].has_value();
    }
    // A row that lacks a cell, or whose id is not a number, names no item that could be updated.
    if (!complete || !integer_input(*cells[0])) {
        show_warning(this, selection_error_title, QStringLiteral("選択された行を読み取れません。"));
        return;
    }

    EditItemDialog dialog(*cells[0], *cells[1], *cells[2], *cells[3], this);
    if (dialog.exec() != QDialog::Accepted) return;
    const EditedItemInfo info = dialog.get_item_info();
    const std::optional<Amounts> amounts = read_fields(this, info.name, info.quantity, info.price);
    if (!amounts) return;
    // The id was read before the dialog opened and the dialog does not change it.
    const std::int64_t item_id = *integer_input(info.item_id);
    if (!renew_store()) return;
    const bool updated = with_wait_cursor([&] {
        return db_->update_item(item_id, info.name.toStdString(), amounts->quantity, amounts->price,
                                current_organization_id_);
    });
    if (updated)
        load_items();
    else
        show_error(this, QStringLiteral("エラー"), QStringLiteral("商品の更新に失敗しました。"));
}

void InventoryApp::delete_item() {
    const std::optional<int> row = current_row();
    if (!row) {
        show_warning(this, selection_error_title,
                     QStringLiteral("削除する商品を選択してください。"));
        return;
    }
    const std::optional<QString> id_text = model_->cell(*row, 0);
    const std::optional<std::int64_t> item_id =
        id_text ? integer_input(*id_text) : std::optional<std::int64_t>();
    if (!item_id) {
        show_warning(this, selection_error_title, QStringLiteral("選択された行を読み取れません。"));
        return;
    }
    if (!renew_store()) return;
    const bool deleted =
        with_wait_cursor([&] { return db_->delete_item(*item_id, current_organization_id_); });
    if (deleted)
        load_items();
    else
        show_error(this, QStringLiteral("エラー"), QStringLiteral("商品の削除に失敗しました。"));
}

void InventoryApp::search_items() {
    const std::string keyword = search_input_->text().toStdString();
    if (!renew_store()) return;
    fill_table(
        with_wait_cursor([&] { return db_->search_items(keyword, current_organization_id_); }));
}
