#include "edit_answer.h"

#include <QApplication>
#include <QLineEdit>

#include "bench_support.h"
#include "gui/dialogs/edit_item_dialog.h"

EditAnswer::EditAnswer() {
    timer_.setInterval(0);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
}

void EditAnswer::arm(const QString& quantity) {
    quantity_ = quantity;
    timer_.start();
}

void EditAnswer::poll() {
    auto* dialog = qobject_cast<EditItemDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* quantity = dialog->findChild<QLineEdit*>(QStringLiteral("quantity_input"));
    if (!quantity) return;
    quantity->setText(quantity_);
    timer_.stop();
    accepted_at_ms_ = now_ms();
    dialog->accept();
}
