#include "gui/window/window_shortcuts.h"

#include <QApplication>
#include <QKeyEvent>
#include <QShortcut>
#include <QWidget>

WindowShortcuts::WindowShortcuts(QWidget* window) : QObject(window), window_(window) {
    // A field claims a key by accepting the shortcut override event sent to it first; watching
    // the application is the one place that sees that event for every widget, editors made
    // later included.
    qApp->installEventFilter(this);
}

void WindowShortcuts::add(const QKeySequence& keys, QWidget* named_in,
                          std::function<void()> command) {
    auto* shortcut = new QShortcut(keys, window_);
    connect(shortcut, &QShortcut::activated, this, std::move(command));
    if (named_in) named_in->setToolTip(keys.toString(QKeySequence::NativeText));
    keys_.push_back(keys);
}

bool WindowShortcuts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ShortcutOverride || !watched->isWidgetType())
        return QObject::eventFilter(watched, event);
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != window_ && !window_->isAncestorOf(widget)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence pressed(static_cast<int>(key->modifiers()) | key->key());
    for (const QKeySequence& keys : keys_) {
        if (keys == pressed) {
            // Left unaccepted, the key goes on to the window's shortcut.
            event->ignore();
            return true;
        }
    }
    return false;
}
