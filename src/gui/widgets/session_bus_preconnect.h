#pragma once

#include <thread>

// The toolkit's accessibility connects to the desktop's session bus when the first widget takes
// a text or is shown, and the main thread waits for that connection: the bus's replies, or with
// no bus the D-Bus library trying to start one (a few milliseconds either way). Made right after
// the application object (and so ended before it), this makes the same connection on a thread of
// its own while the main thread opens the store and loads the first window's fonts; the toolkit
// then finds it made. Nothing else is said on the bus.
class SessionBusPreconnect {
  public:
    SessionBusPreconnect();
    ~SessionBusPreconnect();
    SessionBusPreconnect(const SessionBusPreconnect&) = delete;
    SessionBusPreconnect& operator=(const SessionBusPreconnect&) = delete;

  private:
    std::thread connector_;
};
