#pragma once

#include <QString>

#include "gui/dialogs/item_fields_dialog.h"

// The item being edited: its id text as the table showed it, the other three as typed.
struct EditedItemInfo {
    QString item_id;
    QString name;
    QString quantity;
    QString price;
};

// "商品を編集": the fields filled with the row's texts; the item id is kept but not shown.
class EditItemDialog : public ItemFieldsDialog {
    Q_OBJECT

  public:
    EditItemDialog(const QString& item_id, const QString& name, const QString& quantity,
                   const QString& price, QWidget* parent = nullptr);

    const QString& item_id() const { return item_id_; }
    EditedItemInfo get_item_info() const;

  private:
    QString item_id_;
};
