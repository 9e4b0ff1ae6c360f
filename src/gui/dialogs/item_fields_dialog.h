#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

enum class ItemField { name, quantity, price };

// The form the add and edit dialogs share: name, quantity and price fields above OK and Cancel.
// It checks nothing; the item commands do.
class ItemFieldsDialog : public QDialog {
    Q_OBJECT

  public:
    QString name_text() const;
    QString quantity_text() const;
    QString price_text() const;

    // Shows these texts, as a dialog opened again shows what was typed before.
    void set_texts(const QString& name, const QString& quantity, const QString& price);
    // The field that has the cursor when the dialog opens.
    void focus_field(ItemField field);

  protected:
    ItemFieldsDialog(const QString& title, QWidget* parent);

    QLineEdit* name_input_ = nullptr;
    QLineEdit* quantity_input_ = nullptr;
    QLineEdit* price_input_ = nullptr;
};
