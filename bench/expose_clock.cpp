#include "expose_clock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

double epoch_seconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ExposeClock::ExposeClock(QWidget* window) : QObject(window) {
    // The native window exists once shown; create it now so the filter sees its first exposure.
    window->winId();
    window->windowHandle()->installEventFilter(this);
}

bool ExposeClock::eventFilter(QObject* watched, QEvent* event) {
    if (!printed_ && event->type() == QEvent::Expose &&
        static_cast<QWindow*>(watched)->isExposed()) {
        printed_ = true;
        // The window paints while this exposure is handled, after the filter; the clock stops
        // once that is done.
        QTimer::singleShot(0, qApp, [] {
            const char* start = std::getenv("BENCH_T0");
            const double elapsed = start ? (epoch_seconds() - std::atof(start)) * 1000 : -1;
            std::printf("exposed_after_ms %.2f\n", elapsed);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }
    return false;
}
