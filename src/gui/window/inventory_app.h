#pragma once

#include <QMainWindow>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/accounts/user_manager.h"
#include "core/items/item.h"
#include "core/org/org_client.h"
#include "core/store/database.h"

class QCloseEvent;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPushButton;
class QStatusBar;
class QVBoxLayout;
class CurrentStore;
class FileCommands;
class ItemCommands;
class ItemTableModel;
class ItemTableView;
class LoadingWindow;

// The main window: the item table of the login's mode, the item commands, the clock, the file,
// settings and help menus. Its constructor runs the start-up sequence with the login gate.
class InventoryApp : public QMainWindow {
    Q_OBJECT

  public:
    explicit InventoryApp(ServerSettings server = ServerSettings(), QWidget* parent = nullptr);
    ~InventoryApp() override;

    // False when start-up ended without a main window: the login was given up (exit status 0)
    // or inventory.db could not be opened (exit status 1, after an error box).
    bool is_ready() const { return ready_; }
    int exit_status() const { return exit_status_; }

    UserManager* user_manager() const { return user_manager_.get(); }
    Database* db() const;
    const std::optional<std::string>& current_user() const { return current_user_; }
    const OrganizationId& current_organization_id() const;
    bool is_organization_mode() const;

  public slots:
    void update_clock();
    void load_items();

    // The button bar's item commands (ItemCommands).
    void show_add_item_dialog();
    void show_edit_item_dialog();
    void delete_item();
    void search_items();

    // The file menu (FileCommands).
    void backup_data();
    void restore_data();
    void export_to_csv();

    // The settings and help menus.
    void manage_users();
    void show_about();

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The login gate: true once a login succeeded, false when the user gave up.
    bool initialize_app();
    void build_widgets();
    void build_menus();
    // Ctrl+N adds, Ctrl+E edits, Ctrl+F goes to the search box; nothing deletes on a key. (Ctrl+Q
    // is the quit entry's own.)
    void build_shortcuts();
    // The edit command from its key: an open cell editor is committed first, as pressing the
    // button does by taking the focus from it.
    void edit_by_key();

    std::unique_ptr<UserManager> user_manager_;
    // The item store (db) and the login's organisation id.
    std::unique_ptr<CurrentStore> store_;
    std::optional<std::string> current_user_;
    std::unique_ptr<ItemCommands> item_commands_;
    std::unique_ptr<FileCommands> file_commands_;
    bool ready_ = false;
    int exit_status_ = 0;

    LoadingWindow* loading_window_ = nullptr;
    QWidget* central_widget_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QHBoxLayout* nav_bar_ = nullptr;
    QPushButton* add_button_ = nullptr;
    QPushButton* edit_button_ = nullptr;
    QPushButton* delete_button_ = nullptr;
    QLineEdit* search_input_ = nullptr;
    ItemTableView* table_ = nullptr;
    ItemTableModel* model_ = nullptr;
    QLabel* clock_label_ = nullptr;
    QStatusBar* status_bar_ = nullptr;
    QMenuBar* menu_bar_ = nullptr;
    QLabel* logo_label_ = nullptr;
};
