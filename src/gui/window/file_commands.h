#pragma once

#include <functional>

class CurrentStore;
class ItemTableModel;
class QWidget;

// The file menu: backup and restore of the local database file, and the CSV export of the table
// as it is displayed. Every box and file dialog has `window` as parent.
class FileCommands {
  public:
    // `reload` refills the table from the store, as a restore does whatever its outcome.
    FileCommands(QWidget* window, CurrentStore& store, const ItemTableModel& model,
                 std::function<void()> reload);

    void backup_data();
    void restore_data();
    void export_to_csv();

  private:
    QWidget* window_;
    CurrentStore& store_;
    const ItemTableModel& model_;
    std::function<void()> reload_;
};
