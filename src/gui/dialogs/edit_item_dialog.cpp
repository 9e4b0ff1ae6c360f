#include "gui/dialogs/edit_item_dialog.h"

EditItemDialog::EditItemDialog(const QString& item_id, const QString& name, const QString& quantity,
                               const QString& price, QWidget* parent)
    : ItemFieldsDialog(QStringLiteral("商品を編集"), parent), item_id_(item_id) {
    set_texts(name, quantity, price);
}

EditedItemInfo EditItemDialog::get_item_info() const {
    return {item_id_, name_text(), quantity_text(), price_text()};
}
