#pragma once

#include <QApplication>

// Shows the wait cursor for its lifetime, while a blocking store call holds the window.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Runs a blocking store call under the wait cursor and gives its result.
template <typename Call>
auto with_wait_cursor(Call call) -> decltype(call()) {
    WaitCursor cursor;
    return call();
}
