#include "gui/table/item_table_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <set>

#include "core/store/database.h"
#include "gui/dialogs/add_item_dialog.h"
#include "gui/dialogs/edit_item_dialog.h"
#include "gui/table/item_table_model.h"
#include "gui/window/inventory_app.h"
#include "support/core/work_dir.h"
#include "support/gui/app_fixture.h"
#include "support/gui/modal_script.h"

namespace {

void seed(const std::vector<std::string>& names, double price) {
    Database store;
    for (const std::string& name : names) ASSERT_TRUE(store.add_item(name, 3, price));
}

// The window on screen and active, as a user has it.
class ItemTableTest : public ::testing::Test {
  protected:
    // A fresh window over a store of these items, in a working directory of its own.
    void restart(const std::vector<std::string>& names) {
        app_.reset();
        dir_.reset();  // back in the previous folder before the next one is made
        dir_ = std::make_unique<WorkDir>();
        start(names);
    }
    void start(const std::vector<std::string>& names, double price = 1.5) {
        seed(names, price);
        app_ = start_app();
        app_->show();
        activate();
        table_ = app_->findChild<ItemTableView*>("table");
        ASSERT_NE(table_, nullptr);
        model_ = static_cast<ItemTableModel*>(table_->model());
    }

    QHeaderView* header() const { return table_->horizontalHeader(); }
    std::vector<int> section_sizes() const {
        std::vector<int> sizes;
        for (int column = 0; column < 4; ++column) sizes.push_back(header()->sectionSize(column));
        return sizes;
    }
    // Back in the window after a dialog closed.
    void activate() {
        app_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(app_.get()));
    }
    void resize_window(int width) {
        app_->resize(width, 800);
        QApplication::sendPostedEvents();
        QApplication::processEvents();
    }

    // The tooltip the table shows for a cell, as the plain text a user reads in it; empty
    // when none is shown.
    QString tooltip_of(int row, int column) {
        QToolTip::hideText();
        const QRect cell = table_->visualRect(model_->index(row, column));
        QHelpEvent event(QEvent::ToolTip, cell.center(),
                         table_->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(table_->viewport(), &event);
        if (!event.isAccepted()) return QString();
        EXPECT_TRUE(QToolTip::isVisible());
        QTextDocument shown;
        shown.setHtml(QToolTip::text());
        return shown.toPlainText();
    }

    std::unique_ptr<WorkDir> dir_ = std::make_unique<WorkDir>();
    std::unique_ptr<InventoryApp> app_;
    ItemTableView* table_ = nullptr;
    ItemTableModel* model_ = nullptr;
};

TEST_F(ItemTableTest, TheNameColumnTakesTheFreeWidthAndTheOthersKeepTheirs) {
    start({"pen"});
    const std::vector<int> first = section_sizes();
    // The usual content of each number column fits, with the heading.
    const QFontMetrics metrics(table_->font());
    EXPECT_GT(first[0], metrics.horizontalAdvance("00000000"));
    EXPECT_GT(first[2], metrics.horizontalAdvance("0000000"));
    EXPECT_GT(first[3], metrics.horizontalAdvance("0000000.00"));
    EXPECT_EQ(first[0] + first[1] + first[2] + first[3], table_->viewport()->width());
    EXPECT_GT(first[1], first[0] + first[2] + first[3]);

    resize_window(1600);
    std::vector<int> wider = section_sizes();
    EXPECT_EQ(wider[1], first[1] + 400);
    EXPECT_EQ(wider[0], first[0]);
    EXPECT_EQ(wider[2], first[2]);
    EXPECT_EQ(wider[3], first[3]);

    // The number columns stay the user's to resize; the name column gives up the width, and a
    // reload keeps the user's widths.
    for (int column : {0, 2, 3})
        EXPECT_EQ(header()->sectionResizeMode(column), QHeaderView::Interactive) << column;
    header()->resizeSection(3, first[3] + 50);
    app_->load_items();
    QApplication::processEvents();
    wider = section_sizes();
    EXPECT_EQ(wider[3], first[3] + 50);
    EXPECT_EQ(wider[1], first[1] + 350);
}

TEST_F(ItemTableTest, AClickOnARowNumberOrAHeadingSelectsItsRowOrColumn) {
    start({"pen", "ink", "cap"});
    QHeaderView* rows = table_->verticalHeader();
    QTest::mouseClick(
        rows->viewport(), Qt::LeftButton, {},
        QPoint(rows->width() / 2, rows->sectionViewportPosition(1) + rows->sectionSize(1) / 2));
    EXPECT_TRUE(table_->selectionModel()->isRowSelected(1, QModelIndex()));
    QTest::mouseClick(header()->viewport(), Qt::LeftButton, {},
                      QPoint(header()->sectionViewportPosition(2) + header()->sectionSize(2) / 2,
                             header()->height() / 2));
    EXPECT_TRUE(table_->selectionModel()->isColumnSelected(2, QModelIndex()));
    // Both show the sections of the selection highlighted, as the toolkit's table does.
    EXPECT_TRUE(rows->highlightSections());
    EXPECT_TRUE(header()->highlightSections());
}

TEST_F(ItemTableTest, NumbersAreRightAlignedAndACutTextIsItsOwnTooltip) {
    const std::string long_name = "<b>太字</b> & " + std::string(300, 'w');
    start({"pen", long_name}, 123456.25);
    for (int column = 0; column < 4; ++column) {
        const QVariant alignment = model_->index(0, column).data(Qt::TextAlignmentRole);
        if (column == 1)
            EXPECT_FALSE(alignment.isValid());
        else
            EXPECT_EQ(alignment.toInt(), static_cast<int>(Qt::AlignRight | Qt::AlignVCenter));
    }
    EXPECT_EQ(tooltip_of(0, 1), "");
    EXPECT_EQ(tooltip_of(1, 1), QString::fromStdString(long_name));
    EXPECT_EQ(tooltip_of(1, 0), "");

    // A number cut by a narrowed column shows whole too.
    EXPECT_EQ(tooltip_of(0, 3), "");
    header()->resizeSection(3, header()->minimumSectionSize());
    EXPECT_EQ(tooltip_of(0, 3), "123456.25");
}

TEST_F(ItemTableTest, ACellEditedInPlaceIsMarkedUntilTheNextLoad) {
    start({"pen"});
    const QString mark = "未保存（表示だけの変更です）";
    ASSERT_TRUE(model_->setData(model_->index(0, 1), "<i>ink</i> & co"));
    EXPECT_TRUE(model_->index(0, 1).data(Qt::FontRole).value<QFont>().italic());
    EXPECT_FALSE(model_->index(0, 0).data(Qt::FontRole).isValid());
    EXPECT_EQ(tooltip_of(0, 1), mark);
    EXPECT_EQ(tooltip_of(0, 0), "");

    // The mark comes before the whole text of a cut cell.
    const QString long_text = "<b>x</b> & " + QString(300, 'y');
    ASSERT_TRUE(model_->setData(model_->index(0, 1), long_text));
    EXPECT_EQ(tooltip_of(0, 1), mark + "\n" + long_text);

    app_->load_items();
    EXPECT_FALSE(model_->index(0, 1).data(Qt::FontRole).isValid());
    EXPECT_EQ(tooltip_of(0, 1), "");
}

TEST_F(ItemTableTest, ANewSearchStartsAtItsFirstHit) {
    std::vector<std::string> names;
    for (int i = 0; i < 300; ++i) names.push_back("item " + std::to_string(i));
    start(names);
    table_->scrollToBottom();
    ASSERT_GT(table_->verticalScrollBar()->value(), 0);
    app_->findChild<QLineEdit*>("search_input")->setText("item 1");
    EXPECT_EQ(table_->verticalScrollBar()->value(), 0);
    EXPECT_EQ(table_->rowAt(0), 0);
}

TEST_F(ItemTableTest, TabLeavesTheTableAndArrowsMoveBetweenCells) {
    start({"pen", "ink"});
    table_->setFocus();
    table_->setCurrentIndex(model_->index(0, 0));
    QTest::keyClick(table_, Qt::Key_Right);
    EXPECT_EQ(table_->currentIndex(), model_->index(0, 1));
    QTest::keyClick(table_, Qt::Key_Down);
    EXPECT_EQ(table_->currentIndex(), model_->index(1, 1));
    QTest::keyClick(table_, Qt::Key_Tab);
    EXPECT_FALSE(table_->hasFocus());
    EXPECT_EQ(table_->currentIndex(), model_->index(1, 1));
}

TEST_F(ItemTableTest, ShortcutsAddEditAndSearchButNeverDelete) {
    start({"pen"});
    auto* search = app_->findChild<QLineEdit*>("search_input");
    EXPECT_EQ(app_->findChild<QPushButton*>("add_button")->toolTip(), "Ctrl+N");
    EXPECT_EQ(app_->findChild<QPushButton*>("edit_button")->toolTip(), "Ctrl+E");
    EXPECT_EQ(search->toolTip(), "Ctrl+F");
    EXPECT_EQ(app_->findChild<QPushButton*>("add_button")->text(), "商品を追加");

    // Ctrl+F from the table puts the cursor in the search box.
    table_->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());

    // Ctrl+N works from the search box.
    {
        ModalScript script;
        script.dialog<AddItemDialog>([](AddItemDialog* dialog) { dialog->reject(); });
        QTest::keyClick(search, Qt::Key_N, Qt::ControlModifier);
        script.expect_done();
    }
    activate();

    // Ctrl+E with a cell editor open: the typed text is committed and fills the dialog.
    table_->setFocus();
    table_->setCurrentIndex(model_->index(0, 1));
    table_->edit(model_->index(0, 1));
    auto* editor = qobject_cast<QLineEdit*>(table_->indexWidget(model_->index(0, 1)));
    ASSERT_NE(editor, nullptr);
    editor->setText("pencil");
    {
        ModalScript script;
        script.dialog<EditItemDialog>([](EditItemDialog* dialog) {
            EXPECT_EQ(dialog->findChild<QLineEdit*>("name_input")->text(), "pencil");
            dialog->reject();
        });
        QTest::keyClick(editor, Qt::Key_E, Qt::ControlModifier);
        script.expect_done();
    }
    EXPECT_EQ(model_->cell(0, 1), QString("pencil"));
    EXPECT_EQ(table_->indexWidget(model_->index(0, 1)), nullptr) << "the editor is closed";

    // Neither a key in the table nor a shortcut deletes.
    EXPECT_TRUE(app_->findChild<QPushButton*>("delete_button")->shortcut().isEmpty());
    for (QShortcut* shortcut : app_->findChildren<QShortcut*>())
        EXPECT_NE(shortcut->key(), QKeySequence(QKeySequence::Delete));
    table_->setFocus();
    QTest::keyClick(table_, Qt::Key_Delete);
    EXPECT_EQ(Database().get_items().size(), 1u);
}

}  // namespace

// The ids the store holds, in order.
std::vector<std::int64_t> stored_ids() {
    std::vector<std::int64_t> ids;
    for (const Item& item : Database().get_items()) ids.push_back(std::get<std::int64_t>(item[0]));
    return ids;
}

// The rows that show selected cells.
std::set<int> rows_shown_selected(QTableView* table) {
    std::set<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedIndexes())
        rows.insert(index.row());
    return rows;
}

// Edit and delete act on a row only when the user chose it. Each path starts from a fresh window
// over pen (id 1), ink (2) and cap (3), does what a user does with keys and the mouse, then
// presses 商品を編集 and 商品を削除 as a user would.
TEST_F(ItemTableTest, EditAndDeleteActOnlyOnTheRowTheUserChose) {
    const auto cell_centre = [this](int row, int column) {
        return table_->visualRect(model_->index(row, column)).center();
    };
    const auto click_cell = [&](int row, int column, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(table_->viewport(), Qt::LeftButton, modifiers, cell_centre(row, column));
    };
    const auto key = [](Qt::Key pressed, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(QApplication::focusWidget(), pressed, modifiers);
    };
    const auto tab_into_table = [&] {
        auto* search = app_->findChild<QLineEdit*>("search_input");
        search->setFocus();
        key(Qt::Key_Tab);
        ASSERT_TRUE(table_->hasFocus());
    };
    // Back from a dialog: the window is active again and the table has the focus it had.
    const auto back_in_window = [&] {
        activate();
        QApplication::processEvents();
        EXPECT_TRUE(table_->hasFocus());
    };

    const struct {
        const char* path;
        std::function<void()> act;
        // The row the path chose, shown selected; nullopt: none, and both commands warn.
        std::optional<int> chosen;
        std::vector<std::int64_t> ids_after;
    } cases[] = {
        {"Tab into the freshly loaded table", tab_into_table, std::nullopt, {1, 2, 3}},
        {"a dialog closed back into the table",
         [&] {
             tab_into_table();
             ModalScript script;
             script.dialog<AddItemDialog>([](AddItemDialog* dialog) { dialog->reject(); });
             key(Qt::Key_N, Qt::ControlModifier);
             script.expect_done();
             back_in_window();
         },
         std::nullopt,
         {1, 2, 3}},
        {"the reload after an edit",
         [&] {
             click_cell(1, 1);
             ModalScript script;
             script.dialog<EditItemDialog>([](EditItemDialog* dialog) {
                 set_line_edit(dialog, "quantity_input", "9");
                 dialog->accept();
             });
             key(Qt::Key_E, Qt::ControlModifier);
             script.expect_done();
             back_in_window();
             EXPECT_EQ(model_->cell(1, 2), QString("9"));
         },
         std::nullopt,
         {1, 2, 3}},
        {"a click on a column heading",
         [&] {
             QTest::mouseClick(
                 header()->viewport(), Qt::LeftButton, {},
                 QPoint(header()->sectionViewportPosition(2) + header()->sectionSize(2) / 2,
                        header()->height() / 2));
         },
         std::nullopt,
         {1, 2, 3}},
        {"Ctrl+A",
         [&] {
             click_cell(0, 1);
             key(Qt::Key_A, Qt::ControlModifier);
         },
         std::nullopt,
         {1, 2, 3}},
        {"a Shift range over two rows",
         [&] {
             click_cell(0, 1);
             click_cell(1, 1, Qt::ShiftModifier);
         },
         std::nullopt,
         {1, 2, 3}},
        {"Tab into the table, then the down arrow",
         [&] {
             tab_into_table();
             key(Qt::Key_Down);
         },
         0,
         {2, 3}},
        {"the down arrow from a chosen row",
         [&] {
             click_cell(0, 0);
             key(Qt::Key_Down);
         },
         1,
         {1, 3}},
        {"a click on a cell", [&] { click_cell(2, 1); }, 2, {1, 2}},
        {"a click on a row number",
         [&] {
             QHeaderView* rows = table_->verticalHeader();
             QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                               QPoint(rows->width() / 2,
                                      rows->sectionViewportPosition(1) + rows->sectionSize(1) / 2));
         },
         1,
         {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        restart({"pen", "ink", "cap"});
        c.act();
        auto* edit = app_->findChild<QPushButton*>("edit_button");
        auto* remove = app_->findChild<QPushButton*>("delete_button");
        if (c.chosen) {
            EXPECT_EQ(rows_shown_selected(table_), std::set<int>{*c.chosen});
            QTest::mouseClick(remove, Qt::LeftButton);
        } else {
            ModalScript script;
            script.message_box(QMessageBox::Warning, "選択エラー",
                               "編集する商品を選択してください。", QMessageBox::Ok);
            script.message_box(QMessageBox::Warning, "選択エラー",
                               "削除する商品を選択してください。", QMessageBox::Ok);
            QTest::mouseClick(edit, Qt::LeftButton);
            QTest::mouseClick(remove, Qt::LeftButton);
            script.expect_done();
        }
        EXPECT_EQ(stored_ids(), c.ids_after);
    }
}

// Focus arriving in the table by itself makes no row current, so nothing is chosen behind the
// user's back, whatever the reason the focus came.
TEST_F(ItemTableTest, FocusArrivingMakesNoRowCurrent) {
    start({"pen", "ink"});
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason,
                                   Qt::ActiveWindowFocusReason, Qt::OtherFocusReason}) {
        app_->findChild<QLineEdit*>("search_input")->setFocus();
        table_->setFocus(reason);
        ASSERT_TRUE(table_->hasFocus());
        EXPECT_FALSE(table_->currentIndex().isValid()) << reason;
        EXPECT_FALSE(table_->selectionModel()->hasSelection()) << reason;
    }
    // A row the user chose stays current when the focus leaves and comes back.
    table_->setCurrentIndex(model_->index(1, 0));
    app_->findChild<QLineEdit*>("search_input")->setFocus();
    table_->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(table_->currentIndex(), model_->index(1, 0));
    EXPECT_EQ(table_->chosen_row(), 1);
}
