#pragma once

#include <QObject>

class QWidget;

// Prints, once, the milliseconds from the moment the launcher wrote into BENCH_T0 (epoch
// seconds with a fraction, as bash's EPOCHREALTIME) to the first exposure of the window, painted,
// then quits the application.
class ExposeClock : public QObject {
  public:
    explicit ExposeClock(QWidget* window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool printed_ = false;
};
