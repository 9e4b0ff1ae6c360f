#include "gui/window/inventory_app.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/dialogs/about_box.h"
#include "gui/dialogs/loading_window.h"
#include "gui/dialogs/login_dialog.h"
#include "gui/dialogs/user_management_dialog.h"
#include "gui/table/item_column_header.h"
#include "gui/table/item_row_header.h"
#include "gui/table/item_table_model.h"
#include "gui/table/item_table_view.h"
#include "gui/widgets/message_boxes.h"
#include "gui/widgets/wait_cursor.h"
#include "gui/window/current_store.h"
#include "gui/window/file_commands.h"
#include "gui/window/item_commands.h"
#include "gui/window/window_shortcuts.h"

namespace {

// The registry wants the server's directory without the trailing "/".
std::string without_trailing_slash(std::string url) {
    if (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

QPushButton* named_button(const QString& text, const char* object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(object_name));
    return button;
}

}  // namespace

InventoryApp::InventoryApp(ServerSettings server, QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("在庫管理ソフトウェア 3.0"));
    setGeometry(100, 100, 1200, 800);

    user_manager_ = std::make_unique<UserManager>(without_trailing_slash(server.base_url),
                                                  OrgClient(server.ca_file));
    store_ = std::make_unique<CurrentStore>(std::move(server));
    if (!store_->open()) {
        // Nothing can be shown without a store; the file is left as it is.
        CurrentStore::show_open_error(this, store_->db());
        exit_status_ = 1;
        return;
    }
    current_user_.reset();

    LoadingWindow::load_fonts();
    loading_window_ = new LoadingWindow(this);
    loading_window_->show();
    QApplication::processEvents();
    if (!initialize_app()) {
        exit_status_ = 0;
        return;
    }
    loading_window_->close();

    build_widgets();
    ready_ = true;
}

InventoryApp::~InventoryApp() = default;

Database* InventoryApp::db() const { return &store_->db(); }

const OrganizationId& InventoryApp::current_organization_id() const {
    return store_->organization_id();
}

bool InventoryApp::is_organization_mode() const { return store_->is_organization_mode(); }

bool InventoryApp::initialize_app() {
    for (;;) {
        LoginDialog dialog(user_manager_.get(), this);
        if (dialog.exec() != QDialog::Accepted) return false;

        const LoginInfo info = dialog.get_login_info();
        const std::string username = info.username.toStdString();
        OrganizationId organization_id;
        if (info.organization_id) organization_id = info.organization_id->toStdString();

        const auto login = [&] {
            return user_manager_->login_user(username, info.password.toStdString(),
                                             organization_id);
        };
        // Only a login to an organisation waits for the server. A local one reads users.json,
        // sooner done than a wait cursor, whose first use loads the cursor theme's images.
        const bool logged_in = is_organization(organization_id) ? with_wait_cursor(login) : login();
        if (logged_in) {
            current_user_ = username;
            store_->set_organization_id(organization_id);
            return true;
        }
        show_error(this, QStringLiteral("エラー"), QStringLiteral("ログインに失敗しました。"));
    }
}

void InventoryApp::build_widgets() {
    central_widget_ = new QWidget(this);
    central_widget_->setObjectName(QStringLiteral("central_widget"));
    layout_ = new QVBoxLayout();
    layout_->setObjectName(QStringLiteral("layout"));

    nav_bar_ = new QHBoxLayout();
    nav_bar_->setObjectName(QStringLiteral("nav_bar"));
    add_button_ = named_button(QStringLiteral("商品を追加"), "add_button", central_widget_);
    connect(add_button_, &QPushButton::clicked, this, &InventoryApp::show_add_item_dialog);
    nav_bar_->addWidget(add_button_);
    edit_button_ = named_button(QStringLiteral("商品を編集"), "edit_button", central_widget_);
    connect(edit_button_, &QPushButton::clicked, this, &InventoryApp::show_edit_item_dialog);
    nav_bar_->addWidget(edit_button_);
    delete_button_ = named_button(QStringLiteral("商品を削除"), "delete_button", central_widget_);
    connect(delete_button_, &QPushButton::clicked, this, &InventoryApp::delete_item);
    nav_bar_->addWidget(delete_button_);
    search_input_ = new QLineEdit(central_widget_);
    search_input_->setObjectName(QStringLiteral("search_input"));
    search_input_->setPlaceholderText(QStringLiteral("検索 (商品名またはID)"));
    connect(search_input_, &QLineEdit::textChanged, this, &InventoryApp::search_items);
    nav_bar_->addWidget(search_input_);
    layout_->addLayout(nav_bar_);

    table_ = new ItemTableView(central_widget_);
    table_->setObjectName(QStringLiteral("table"));
    table_->setHorizontalHeader(new ItemColumnHeader(table_));
    table_->setVerticalHeader(new ItemRowHeader(table_));
    model_ = new ItemTableModel(table_);
    table_->setModel(model_);
    table_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout_->addWidget(table_);
    item_commands_ = std::make_unique<ItemCommands>(this, *store_, table_, model_, search_input_);
    file_commands_ =
        std::make_unique<FileCommands>(this, *store_, *model_, [this] { load_items(); });

    clock_label_ = new QLabel(central_widget_);
    clock_label_->setObjectName(QStringLiteral("clock_label"));
    clock_label_->setFont(QFont(QStringLiteral("Arial"), 12));
    layout_->addWidget(clock_label_);
    update_clock();

    status_bar_ = statusBar();
    status_bar_->setObjectName(QStringLiteral("status_bar"));
    status_bar_->showMessage(QStringLiteral("Team Tessarouvine"));

    build_menus();
    build_shortcuts();

    central_widget_->setLayout(layout_);
    setCentralWidget(central_widget_);
    load_items();
}

void InventoryApp::build_menus() {
    menu_bar_ = menuBar();
    menu_bar_->setObjectName(QStringLiteral("menu_bar"));

    QMenu* file_menu = menu_bar_->addMenu(QStringLiteral("ファイル"));
    file_menu->addAction(QStringLiteral("データをバックアップ"), this, &InventoryApp::backup_data);
    file_menu->addAction(QStringLiteral("データを復旧"), this, &InventoryApp::restore_data);
    file_menu->addAction(QStringLiteral("CSVでエクスポート"), this, &InventoryApp::export_to_csv);
    QAction* quit = file_menu->addAction(QStringLiteral("終了"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* settings_menu = menu_bar_->addMenu(QStringLiteral("設定"));
    settings_menu->addAction(QStringLiteral("ユーザー管理"), this, &InventoryApp::manage_users);

    QMenu* help_menu = menu_bar_->addMenu(QStringLiteral("ヘルプ"));
    help_menu->addAction(QStringLiteral("About"), this, &InventoryApp::show_about);
}

void InventoryApp::build_shortcuts() {
    auto* shortcuts = new WindowShortcuts(this);
    shortcuts->add(QKeySequence(Qt::CTRL | Qt::Key_N), add_button_,
                   [this] { show_add_item_dialog(); });
    shortcuts->add(QKeySequence(Qt::CTRL | Qt::Key_E), edit_button_, [this] { edit_by_key(); });
    shortcuts->add(QKeySequence(Qt::CTRL | Qt::Key_F), search_input_,
                   [this] { search_input_->setFocus(Qt::ShortcutFocusReason); });
}

void InventoryApp::edit_by_key() {
    // The button takes the focus from an open cell editor, which commits it; a key does not.
    table_->commit_open_editor();
    show_edit_item_dialog();
}

void InventoryApp::update_clock() {
    clock_label_->setText(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    QTimer::singleShot(1000, this, &InventoryApp::update_clock);
}

void InventoryApp::load_items() { item_commands_->load_items(); }

void InventoryApp::show_add_item_dialog() { item_commands_->show_add_item_dialog(); }
void InventoryApp::show_edit_item_dialog() { item_commands_->show_edit_item_dialog(); }
void InventoryApp::delete_item() { item_commands_->delete_item(); }
void InventoryApp::search_items() { item_commands_->search_items(); }

void InventoryApp::backup_data() { file_commands_->backup_data(); }
void InventoryApp::restore_data() { file_commands_->restore_data(); }
void InventoryApp::export_to_csv() { file_commands_->export_to_csv(); }

void InventoryApp::manage_users() {
    UserManagementDialog dialog(
        user_manager_.get(), QString::fromStdString(current_user_.value_or(std::string())), this);
    dialog.exec();
}

void InventoryApp::show_about() {
    AboutBox dialog(this);
    logo_label_ = dialog.logo_label();
    dialog.exec();
    // The label goes with the box.
    logo_label_ = nullptr;
}

void InventoryApp::closeEvent(QCloseEvent* event) {
    store_->close();
    event->accept();
}
