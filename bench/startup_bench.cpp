// Start-up of the program as its entry point runs it, with the login dialog answered the moment
// it appears; prints the milliseconds to the main window's first exposure, painted, and the
// steps on the way (step_clock.h). Runs in a directory
// holding users.json with the answered account; `--prepare` writes it (and an empty
// inventory.db) into the current directory.
#include <QApplication>
#include <cstring>

#include "core/accounts/user_manager.h"
#include "core/platform/freed_memory.h"
#include "core/store/database.h"
#include "expose_clock.h"
#include "gui/widgets/font_config_preload.h"
#include "gui/widgets/session_bus_preconnect.h"
#include "gui/widgets/toolkit_icon_style.h"
#include "gui/widgets/toolkit_setup.h"
#include "gui/window/inventory_app.h"
#include "login_answer.h"
#include "step_clock.h"

int main(int argc_in, char* argv[]) {
    if (argc_in > 1 && std::strcmp(argv[1], "--prepare") == 0) {
        Database store;
        UserManager users;
        return store.is_open() && users.register_user("bench", "bench-password") ? 0 : 1;
    }
    StepClock::step("main");
    keep_freed_memory_for_reuse();
    int argc = 1;
    char* args[] = {argv[0], nullptr};
    FontConfigPreload fonts;
    prepare_toolkit();
    QApplication app(argc, args);
    fonts.wait();
    use_toolkit_icon_style();
    SessionBusPreconnect bus;
    StepClock::step("application");
    StepClock steps;
    app.installEventFilter(&steps);

    LoginAnswer answer(QStringLiteral("bench"), QStringLiteral("bench-password"));
    InventoryApp window;
    if (!window.is_ready()) return 2;
    StepClock::step("main_window_built");
    new ExposeClock(&window);
    window.show();
    StepClock::step("main_window_shown");
    app.exec();
    return 0;
}
