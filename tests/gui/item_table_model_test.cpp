#include "gui/table/item_table_model.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTableView>
#include <memory>

namespace {

// The toolkit's own checks of the model's contract (indexes, row counts, the signals around a
// reset and a change), run over each test's model while it changes; any violation it reports
// fails the test.
class ItemTableModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reports().clear();
        previous_handler_ = qInstallMessageHandler(&ItemTableModelTest::record);
        tester_ = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    void TearDown() override {
        tester_.reset();
        qInstallMessageHandler(previous_handler_);
        EXPECT_TRUE(reports().isEmpty()) << reports().join("\n").toStdString();
    }

    ItemTableModel model;

  private:
    static QStringList& reports() {
        static QStringList messages;
        return messages;
    }
    static void record(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            reports() << QString::fromLatin1(context.category) + ": " + text;
    }

    QtMessageHandler previous_handler_ = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester_;
};

TEST_F(ItemTableModelTest, ShowsTheFirstFourValuesAndKeepsMissingCellsEmpty) {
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

TEST_F(ItemTableModelTest, InPlaceEditChangesTheShownTextAndFillsAnEmptyCell) {
    model.set_items({{std::int64_t{1}, std::string("a")}});
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);

    EXPECT_TRUE(model.setData(model.index(0, 1), QStringLiteral("b")));
    EXPECT_TRUE(model.setData(model.index(0, 2), QStringLiteral("7")));
    EXPECT_EQ(model.cell(0, 1), QStringLiteral("b"));
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), QStringLiteral("7"));
}

TEST_F(ItemTableModelTest, NewItemsDropTheViewsCurrentRowAndSelection) {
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
