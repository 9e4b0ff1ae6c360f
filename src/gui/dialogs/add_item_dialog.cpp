#include "gui/dialogs/add_item_dialog.h"

AddItemDialog::AddItemDialog(QWidget* parent)
    : ItemFieldsDialog(QStringLiteral("商品を追加"), parent) {}

NewItemInfo AddItemDialog::get_item_info() const {
    return {name_text(), quantity_text(), price_text()};
}
