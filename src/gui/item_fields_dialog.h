#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// The form the add and edit dialogs share: name, quantity and price fields above OK and Cancel.
// It checks nothing; the item commands do.
class ItemFieldsDialog : public QDialog {
    Q_OBJECT

  public:
    QString name_text() const;
    QString quantity_text() const;
    QString price_text() const;

  protected:
    ItemFieldsDialog(const QString& title, QWidget* parent);

    QLineEdit* name_input_ = nullptr;
    QLineEdit* quantity_input_ = nullptr;
    QLineEdit* price_input_ = nullptr;
};
