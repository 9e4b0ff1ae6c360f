#pragma once

#include <QString>
#include <functional>
#include <optional>

class CurrentStore;
class Database;
class ItemTableModel;
class ItemTableView;
class QLineEdit;
class QWidget;

// The commands of the main window's button bar: add, edit and delete an item, and search; and
// the table's reload from the store. Every message box and dialog has `window` as parent.
class ItemCommands {
  public:
    ItemCommands(QWidget* window, CurrentStore& store, ItemTableView* table, ItemTableModel* model,
                 QLineEdit* search_input);

    void show_add_item_dialog();
    void show_edit_item_dialog();
    void delete_item();
    void search_items();
    // Fills the table with the store's items of the login's mode.
    void load_items();

  private:
    // One change of the store: the fresh store, the change under the wait cursor, then the
    // reload, or the error box with `failure` when the store refused.
    void change_store(const std::function<bool(Database&)>& change, const QString& failure);

    QWidget* window_;
    CurrentStore& store_;
    ItemTableView* table_;
    ItemTableModel* model_;
    QLineEdit* search_input_;
};
