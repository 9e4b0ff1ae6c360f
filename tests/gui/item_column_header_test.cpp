#include "gui/table/item_column_header.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include "gui/table/item_table_model.h"

namespace {

ItemList two_items() {
    ItemList items;
    for (int id : {1, 2}) {
        items.add_integer(id);
        items.add_text("pen");
        items.add_integer(3);
        items.add_real(1.5);
        items.add_text("");
        items.end_item();
    }
    return items;
}

// The headers with the measure of a section's label in reach.
struct OurHeader : ItemColumnHeader {
    using ItemColumnHeader::ItemColumnHeader;
    using ItemColumnHeader::sectionSizeFromContents;
};
struct ToolkitHeader : QHeaderView {
    ToolkitHeader() : QHeaderView(Qt::Horizontal) {
        setSectionsClickable(true);
        setHighlightSections(true);
    }
    using QHeaderView::sectionSizeFromContents;
};

// Ours beside the toolkit's own column header, each on a table of the same rows, on screen.
class ItemColumnHeaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        model_.set_items(two_items());
        ours_view_.setHorizontalHeader(ours_);
        plain_view_.setHorizontalHeader(plain_);
        for (QTableView* view : {&ours_view_, &plain_view_}) {
            view->setModel(&model_);
            view->resize(600, 300);
            view->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        }
    }
    void expect_measured_as_the_toolkits() {
        for (int column = 0; column < ItemTableModel::column_count; ++column)
            EXPECT_EQ(ours_->sectionSizeFromContents(column),
                      plain_->sectionSizeFromContents(column))
                << column;
        EXPECT_EQ(ours_->sizeHint(), plain_->sizeHint());
    }

    ItemTableModel model_;
    QTableView ours_view_;
    QTableView plain_view_;
    OurHeader* ours_ = new OurHeader(&ours_view_);
    ToolkitHeader* plain_ = new ToolkitHeader;
};

TEST_F(ItemColumnHeaderTest, MeasuresInBoldOnceALabelShowsInBold) {
    EXPECT_TRUE(ours_->sectionsClickable());
    EXPECT_TRUE(ours_->highlightSections());
    // Before, the labels are measured in the weight they are shown in: "ID" narrower than the
    // toolkit's bold measure, every label as tall.
    EXPECT_LT(ours_->sectionSizeFromContents(0).width(),
              plain_->sectionSizeFromContents(0).width());
    for (int column = 0; column < ItemTableModel::column_count; ++column)
        EXPECT_EQ(ours_->sectionSizeFromContents(column).height(),
                  plain_->sectionSizeFromContents(column).height())
            << column;
    EXPECT_EQ(ours_->sizeHint().height(), plain_->sizeHint().height());

    // A click on a label selects its column, which shows that label in bold.
    QTest::mouseClick(
        ours_->viewport(), Qt::LeftButton, {},
        QPoint(ours_->sectionViewportPosition(2) + ours_->sectionSize(2) / 2, ours_->height() / 2));
    EXPECT_TRUE(ours_view_.selectionModel()->isColumnSelected(2, QModelIndex()));
    expect_measured_as_the_toolkits();
}

TEST_F(ItemColumnHeaderTest, ADoubleClickOnAnEdgeFitsTheSectionToItsBoldLabel) {
    for (QHeaderView* header :
         {static_cast<QHeaderView*>(ours_), static_cast<QHeaderView*>(plain_)}) {
        const int edge = header->sectionViewportPosition(0) + header->sectionSize(0) - 1;
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                           QPoint(edge, header->height() / 2));
    }
    EXPECT_FALSE(ours_view_.selectionModel()->hasSelection());
    EXPECT_EQ(ours_->sectionSize(0), plain_->sectionSize(0));
    expect_measured_as_the_toolkits();
}

}  // namespace
