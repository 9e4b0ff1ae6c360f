#pragma once

#include <QObject>
#include <QSet>

// Start-up steps on the launcher's clock (BENCH_T0, as ExposeClock): step(name) prints
// "step_ms NAME MS"; once installed on the application, the first exposure of every window is
// such a step too, named after the window's title.
class StepClock : public QObject {
  public:
    static void step(const char* name);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QSet<QObject*> exposed_;
};
