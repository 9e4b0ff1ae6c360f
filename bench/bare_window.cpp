// The start-up baseline: a Qt program that opens one empty 1200 x 800 window.
#include <QApplication>
#include <QWidget>

#include "expose_clock.h"
#include "step_clock.h"

int main(int, char* argv[]) {
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    // As the program does: raster windows, no OpenGL driver loaded.
    QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    StepClock::step("main");
    QApplication app(argc, args);
    StepClock::step("application");
    StepClock steps;
    app.installEventFilter(&steps);
    QWidget window;
    window.resize(1200, 800);
    new ExposeClock(&window);
    window.show();
    return app.exec();
}
