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

    WorkDir dir_;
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
