#include <QApplication>

#include "gui/inventory_app.h"
#include "gui/toolkit_setup.h"

int main(int, char* argv[]) {
    // The program reads no command line, not even the toolkit's own options.
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    prepare_toolkit();
    QApplication app(argc, args);

    InventoryApp window;
    if (!window.is_ready()) return window.exit_status();
    window.show();
    app.exec();
    return 0;
}
