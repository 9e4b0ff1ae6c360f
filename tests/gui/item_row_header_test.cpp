#include "gui/table/item_row_header.h"

#include <gtest/gtest.h>

#include <QFont>

#include "gui/table/item_table_model.h"

namespace {

ItemList numbered_items(int count) {
    ItemList items;
    for (int i = 1; i <= count; ++i) {
        items.add_integer(i);
        items.end_item();
    }
    return items;
}

// The sizes it keeps between reloads are the toolkit's own, for every row count and font.
TEST(ItemRowHeader, SizesItselfAsTheToolkitsRowHeader) {
    ItemTableModel model;
    ItemRowHeader ours;
    QHeaderView plain(Qt::Vertical);
    ours.setModel(&model);
    plain.setModel(&model);

    for (const int count : {5, 150, 12000, 150}) {
        model.set_items(numbered_items(count));
        EXPECT_EQ(ours.sizeHint(), plain.sizeHint()) << count;
    }
    const QSize before = plain.sizeHint();
    QFont large = ours.font();
    large.setPointSize(large.pointSize() * 3);
    ours.setFont(large);
    plain.setFont(large);
    ASSERT_GT(plain.sizeHint().width(), before.width());
    EXPECT_EQ(ours.sizeHint(), plain.sizeHint());
}

}  // namespace
