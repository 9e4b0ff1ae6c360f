#pragma once

#include <QString>
#include <QTimer>

// Answers the next edit dialog as soon as it is the active modal widget: types a quantity and
// accepts, as a user pressing OK at once would; keeps the moment it accepted.
class EditAnswer {
  public:
    EditAnswer();

    // Waits for the next edit dialog, to be answered with this quantity.
    void arm(const QString& quantity);
    double accepted_at_ms() const { return accepted_at_ms_; }

  private:
    void poll();

    QString quantity_;
    QTimer timer_;
    double accepted_at_ms_ = 0;
};
