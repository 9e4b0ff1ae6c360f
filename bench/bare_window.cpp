// The start-up baseline: a Qt program that opens one empty 1200 x 800 window.
#include <QApplication>
#include <QWidget>

#include "expose_clock.h"

int main(int, char* argv[]) {
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    QApplication app(argc, args);
    QWidget window;
    window.resize(1200, 800);
    new ExposeClock(&window);
    window.show();
    return app.exec();
}
