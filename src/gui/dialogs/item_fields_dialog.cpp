#include "gui/dialogs/item_fields_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

namespace {

QLineEdit* named_line_edit(const char* object_name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(object_name));
    return edit;
}

}  // namespace

ItemFieldsDialog::ItemFieldsDialog(const QString& title, QWidget* parent) : QDialog(parent) {
    setWindowTitle(title);
    setGeometry(200, 200, 300, 200);

    auto* layout = new QFormLayout(this);
    name_input_ = named_line_edit("name_input", this);
    quantity_input_ = named_line_edit("quantity_input", this);
    price_input_ = named_line_edit("price_input", this);
    layout->addRow(QStringLiteral("商品名:"), name_input_);
    layout->addRow(QStringLiteral("数量:"), quantity_input_);
    layout->addRow(QStringLiteral("価格:"), price_input_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

QString ItemFieldsDialog::name_text() const { return name_input_->text(); }
QString ItemFieldsDialog::quantity_text() const { return quantity_input_->text(); }
QString ItemFieldsDialog::price_text() const { return price_input_->text(); }

void ItemFieldsDialog::set_texts(const QString& name, const QString& quantity,
                                 const QString& price) {
    name_input_->setText(name);
    quantity_input_->setText(quantity);
    price_input_->setText(price);
}

void ItemFieldsDialog::focus_field(ItemField field) {
    QLineEdit* input = name_input_;
    if (field == ItemField::quantity) input = quantity_input_;
    if (field == ItemField::price) input = price_input_;
    input->setFocus(Qt::OtherFocusReason);
}
