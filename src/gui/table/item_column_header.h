#pragma once

#include <QHeaderView>

class QItemSelectionModel;

// The item table's column header: the toolkit's own, except that it measures its labels in bold
// only once a label can show in bold. The toolkit always measures them in bold, the weight of a
// highlighted section, which before the window can first show loads the bold faces of the Latin
// and the Japanese font and shapes the labels in them (about 3 ms). Until something is selected
// (which highlights the sections it covers) or a section is fitted to its label by a double
// click on its edge, the labels are measured in the header's own font, in which they are shown;
// with the fonts here both weights are equally tall, so nothing moves when bold takes over.
class ItemColumnHeader : public QHeaderView {
    Q_OBJECT

  public:
    explicit ItemColumnHeader(QWidget* parent = nullptr);

    void setSelectionModel(QItemSelectionModel* selection_model) override;

  protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;

  private:
    void measure_in_bold();

    bool in_bold_ = false;
};
