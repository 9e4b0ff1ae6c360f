#pragma once

#include <QDialog>

class QLabel;

// The box of ヘルプ -> About: the logo, or a note that it is missing, above the program's
// description, version, disclaimer and the maker's contact details.
class AboutBox : public QDialog {
    Q_OBJECT

  public:
    explicit AboutBox(QWidget* parent = nullptr);

    // The logo's label, made with the box and gone with it.
    QLabel* logo_label() const { return logo_label_; }

  private:
    QLabel* logo_label_ = nullptr;
};
