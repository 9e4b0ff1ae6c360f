#include "gui/widgets/session_bus_preconnect.h"

#include <QDBusConnection>
#include <system_error>

SessionBusPreconnect::SessionBusPreconnect() {
    try {
        // The toolkit keeps the connection for the whole run, and hands it to any thread.
        connector_ = std::thread([] { QDBusConnection::sessionBus(); });
    } catch (const std::system_error&) {
        // No thread to spare: the toolkit connects on the main thread when it first needs to.
    }
}

SessionBusPreconnect::~SessionBusPreconnect() {
    if (connector_.joinable()) connector_.join();
}
