#pragma once

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>

#include "expose_clock.h"
#include "step_clock.h"

// The start of a bare start-up baseline, as the program starts: raster windows (no OpenGL driver
// loaded), the step clock running; then the window make() builds, 1200 x 800, timed to its first
// exposure.
inline int run_bare_window(char* program, const std::function<std::unique_ptr<QWidget>()>& make) {
    int argc = 1;
    char* args[] = {program, nullptr};
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    StepClock::step("main");
    QApplication app(argc, args);
    StepClock::step("application");
    StepClock steps;
    app.installEventFilter(&steps);
    const std::unique_ptr<QWidget> window = make();
    window->resize(1200, 800);
    StepClock::step("main_window_built");
    new ExposeClock(window.get());
    window->show();
    StepClock::step("main_window_shown");
    return app.exec();
}
