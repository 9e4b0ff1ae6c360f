#pragma once

#include <thread>

// Reads the system's font configuration (fontconfig's files, some fifty, a few milliseconds) on
// a thread of its own, kept off the main thread's processor, while the application object connects
// to the display and loads its plugins, which takes longer. Without it the toolkit reads the
// configuration on the main thread when the first window asks for a font. Made before the
// application object; wait() before the first widget, so the toolkit never starts a second reading
// beside this one.
class FontConfigPreload {
  public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    void wait();

  private:
    std::thread reader_;
};
