#pragma once

#include <QHash>
#include <QHeaderView>
#include <QSize>
#include <QString>

// The item table's row header: the toolkit's own, which after every reset sizes itself from the
// texts of its first and last hundred rows. The size of a text is kept between reloads (it
// changes only with the font or the style), so a reload does not measure the same row numbers
// again; it is measured as the toolkit measures it, so the header looks the same.
class ItemRowHeader : public QHeaderView {
    Q_OBJECT

  public:
    explicit ItemRowHeader(QWidget* parent = nullptr);

  protected:
    QSize sectionSizeFromContents(int logicalIndex) const override;
    bool event(QEvent* event) override;

  private:
    mutable QHash<QString, QSize> sizes_;
};
