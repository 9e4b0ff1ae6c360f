#include "step_clock.h"

#include <QEvent>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

void StepClock::step(const char* name) {
    using namespace std::chrono;
    const char* start = std::getenv("BENCH_T0");
    if (!start) return;
    const double now = duration<double>(system_clock::now().time_since_epoch()).count();
    std::printf("step_ms %s %.2f\n", name, (now - std::atof(start)) * 1000);
    std::fflush(stdout);
}

bool StepClock::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched->isWindowType() &&
        static_cast<QWindow*>(watched)->isExposed() && !exposed_.contains(watched)) {
        exposed_.insert(watched);
        const QString title = static_cast<QWindow*>(watched)->title();
        step(("exposed:" + title.toUtf8()).constData());
    }
    return false;
}
