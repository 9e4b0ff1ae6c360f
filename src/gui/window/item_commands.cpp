#include "gui/window/item_commands.h"

#include <QLineEdit>
#include <QWidget>
#include <memory>

#include "gui/dialogs/add_item_dialog.h"
#include "gui/dialogs/edit_item_dialog.h"
#include "gui/table/item_table_model.h"
#include "gui/table/item_table_view.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/number_input.h"
#include "gui/widgets/wait_cursor.h"
#include "gui/window/current_store.h"

namespace {

const QString input_error_title = QStringLiteral("入力エラー");
const QString selection_error_title = QStringLiteral("選択エラー");

// An item as the add and edit dialogs give it, its numbers read.
struct ItemEntry {
    QString name;
    std::int64_t quantity;
    double price;
};

// The first field, quantity before price, whose text does not read as its number, and why.
struct FieldProblem {
    ItemField field;
    QString message;
};

std::optional<FieldProblem> amounts_problem(const QString& quantity, const QString& price) {
    switch (read_integer_input(quantity).outcome) {
        case IntegerReading::Outcome::value:
            break;
        case IntegerReading::Outcome::not_an_integer:
            return FieldProblem{ItemField::quantity,
                                QStringLiteral("数量: 整数で入力してください（例: 12）。")};
        case IntegerReading::Outcome::out_of_range:
            return FieldProblem{ItemField::quantity, QStringLiteral("数量: 範囲外の値です。")};
    }
    if (!float_input(price))
        return FieldProblem{ItemField::price,
                            QStringLiteral("価格: 数値で入力してください（例: 120、1.5）。")};
    return std::nullopt;
}

// Runs the dialogs `make_dialog` makes until one gives an item. A quantity or price that does
// not read as a number gets a warning naming the field, and a new dialog shows what was typed
// with the cursor in that field, so nothing typed is lost. Nullopt when a dialog is cancelled,
// or after the warning for an empty field.
std::optional<ItemEntry> ask_item(
    QWidget* parent, const std::function<std::unique_ptr<ItemFieldsDialog>()>& make_dialog) {
    std::optional<FieldProblem> problem;
    QString name;
    QString quantity;
    QString price;
    for (;;) {
        std::unique_ptr<ItemFieldsDialog> dialog = make_dialog();
        if (problem) {
            dialog->set_texts(name, quantity, price);
            dialog->focus_field(problem->field);
        }
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        name = dialog->name_text();
        quantity = dialog->quantity_text();
        price = dialog->price_text();
        dialog.reset();

        if (name.isEmpty() || quantity.isEmpty() || price.isEmpty()) {
            show_warning(parent, input_error_title,
                         QStringLiteral("すべてのフィールドを入力してください。"));
            return std::nullopt;
        }
        problem = amounts_problem(quantity, price);
        if (!problem) return ItemEntry{name, *integer_input(quantity), *float_input(price)};
        show_warning(parent, input_error_title, problem->message);
    }
}

}  // namespace

ItemCommands::ItemCommands(QWidget* window, CurrentStore& store, ItemTableView* table,
                           ItemTableModel* model, QLineEdit* search_input)
    : window_(window), store_(store), table_(table), model_(model), search_input_(search_input) {}

void ItemCommands::change_store(const std::function<bool(Database&)>& change,
                                const QString& failure) {
    if (!store_.renew(window_)) return;
    const bool done = with_wait_cursor([&] { return change(store_.db()); });
    if (done)
        load_items();
    else
        show_error(window_, QStringLiteral("エラー"), failure);
}

void ItemCommands::show_add_item_dialog() {
    const std::optional<ItemEntry> item =
        ask_item(window_, [this] { return std::make_unique<AddItemDialog>(window_); });
    if (!item) return;
    change_store(
        [&](Database& db) {
            return db.add_item(item->name.toStdString(), item->quantity, item->price,
                               store_.organization_id());
        },
        QStringLiteral("商品の追加に失敗しました。"));
}

void ItemCommands::show_edit_item_dialog() {
    const std::optional<int> row = table_->chosen_row();
    if (!row) {
        show_warning(window_, selection_error_title,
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
    const std::optional<std::int64_t> item_id =
        complete ? integer_input(*cells[0]) : std::optional<std::int64_t>();
    if (!item_id) {
        show_warning(window_, selection_error_title,
                     QStringLiteral("選択された行を読み取れません。"));
        return;
    }

    const std::optional<ItemEntry> item = ask_item(window_, [&] {
        return std::make_unique<EditItemDialog>(*cells[0], *cells[1], *cells[2], *cells[3],
                                                window_);
    });
    if (!item) return;
    change_store(
        [&](Database& db) {
            return db.update_item(*item_id, item->name.toStdString(), item->quantity, item->price,
                                  store_.organization_id());
        },
        QStringLiteral("商品の更新に失敗しました。"));
}

void ItemCommands::delete_item() {
    const std::optional<int> row = table_->chosen_row();
    if (!row) {
        show_warning(window_, selection_error_title,
                     QStringLiteral("削除する商品を選択してください。"));
        return;
    }
    const std::optional<QString> id_text = model_->cell(*row, 0);
    const std::optional<std::int64_t> item_id =
        id_text ? integer_input(*id_text) : std::optional<std::int64_t>();
    if (!item_id) {
        show_warning(window_, selection_error_title,
                     QStringLiteral("選択された行を読み取れません。"));
        return;
    }
    change_store([&](Database& db) { return db.delete_item(*item_id, store_.organization_id()); },
                 QStringLiteral("商品の削除に失敗しました。"));
}

void ItemCommands::search_items() {
    const std::string keyword = search_input_->text().toStdString();
    if (!store_.renew(window_)) return;
    model_->set_items(with_wait_cursor(
        [&] { return store_.db().search_items(keyword, store_.organization_id()); }));
    // A new list starts at its first hit, wherever the previous one was scrolled to.
    table_->scrollToTop();
}

void ItemCommands::load_items() {
    const auto read = [&] { return store_.db().get_items(store_.organization_id()); };
    // The start-up's own load runs before the window is first shown: no window of ours is on
    // screen then for a wait cursor to show over.
    model_->set_items(window_->isVisible() ? with_wait_cursor(read) : read());
}
