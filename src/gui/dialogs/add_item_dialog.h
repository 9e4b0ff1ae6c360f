#pragma once

#include <QString>

#include "gui/dialogs/item_fields_dialog.h"

// The three texts of a new item, as typed.
struct NewItemInfo {
    QString name;
    QString quantity;
    QString price;
};

// "商品を追加": empty name, quantity and price fields.
class AddItemDialog : public ItemFieldsDialog {
    Q_OBJECT

  public:
    explicit AddItemDialog(QWidget* parent = nullptr);

    NewItemInfo get_item_info() const;
};
