#include "gui/table/item_table_model.h"

#include <gtest/gtest.h>

#include <QTableView>

namespace {

TEST(ItemTableModel, ShowsTheFirstFourValuesAndKeepsMissingCellsEmpty) {
    ItemTableModel model;
    model.set_items({
        {std::int64_t{1}, std::string("りんご"), std::int64_t{3}, 2.5, std::string("")},
        {std::int64_t{2}, std::string("short")},
    });

    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 4);
    const QStringList headers = {"ID", "商品名", "数量", "価格"};
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), headers[column]);

    EXPECT_EQ(model.cell(0, 1), QStringLiteral("りんご"));
    EXPECT_EQ(model.cell(0, 3), QStringLiteral("2.5"));
    EXPECT_EQ(model.cell(0, 4), std::nullopt);  // the organisation id is not shown
    EXPECT_EQ(model.cell(1, 1), QStringLiteral("short"));
    EXPECT_EQ(model.cell(1, 2), std::nullopt);
    EXPECT_FALSE(model.data(model.index(1, 2)).isValid());
    EXPECT_EQ(model.cell(2, 0), std::nullopt);
}

TEST(ItemTableModel, InPlaceEditChangesTheShownTextAndFillsAnEmptyCell) {
    ItemTableModel model;
    model.set_items({{std::int64_t{1}, std::string("a")}});
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);

    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("b")));
    EXPECT_TRUE(model.setData(model.index(0, 2), QStringLiteral("7")));
    EXPECT_EQ(model.cell(0, 1), QStringLiteral("b"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("7"));
}

TEST(ItemTableModel, NewItemsDropTheViewsCurrentRowAndSelection) {
    ItemTableModel model;
    model.set_items({{std::int64_t{1}}, {std::int64_t{2}}});
    QTableView view;
    view.setModel(&model);
    view.setCurrentIndex(model.index(1, 0));
    ASSERT_TRUE(view.currentIndex().isValid());

    model.set_items({{std::int64_t{1}}, {std::int64_t{2}}});
    EXPECT_FALSE(view.currentIndex().isValid());
    EXPECT_FALSE(view.selectionModel()->hasSelection());
}

}  // namespace
