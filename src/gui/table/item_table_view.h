#pragma once

#include <QTableView>
#include <optional>

class QAbstractItemModel;

// The item table's view. 商品名 takes the width the other columns leave as the window grows;
// ID, 数量 and 価格 start at a width the font gives their usual content (never measured over
// the rows) and stay resizable by the user. Tab moves on to the next widget; the arrow keys
// move between cells. A cell that cuts its text shows the whole text as its tooltip.
//
// A row is only ever current because the user chose it (a click, the arrow keys, its row
// number): the toolkit would make the first cell current, unselected, whenever the focus
// arrives without a current cell (Tab, a dialog closing, after a reload), and a command acting
// on the current row would then act on a row nobody chose.
class ItemTableView : public QTableView {
    Q_OBJECT

  public:
    explicit ItemTableView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    // Writes the text of an open cell editor into the model and closes the editor, as leaving
    // the cell would; nothing when no cell is being edited.
    void commit_open_editor();

    // The row the user chose: the current row when it is the one row the table shows selected.
    // Nullopt when no row is current, nothing is selected, or cells of other rows are selected
    // too (a column, everything, a range over rows).
    std::optional<int> chosen_row() const;

  protected:
    void focusInEvent(QFocusEvent* event) override;

  private:
    void lay_out_columns();
    // The starting width of a column for its usual content.
    int usual_column_width(int column) const;
};
