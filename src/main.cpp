#include <QApplication>

#include "core/platform/freed_memory.h"
#include "gui/widgets/font_config_preload.h"
#include "gui/widgets/session_bus_preconnect.h"
#include "gui/widgets/toolkit_icon_style.h"
#include "gui/widgets/toolkit_setup.h"
#include "gui/window/inventory_app.h"

int main(int, char* argv[]) {
    keep_freed_memory_for_reuse();
    // The program reads no command line, not even the toolkit's own options.
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    FontConfigPreload fonts;
    prepare_toolkit();
    QApplication app(argc, args);
    fonts.wait();
    use_toolkit_icon_style();
    SessionBusPreconnect bus;

    InventoryApp window;
    if (!window.is_ready()) return window.exit_status();
    window.show();
    app.exec();
    return 0;
}
