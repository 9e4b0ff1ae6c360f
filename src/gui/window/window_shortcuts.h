#pragma once

#include <QKeySequence>
#include <QObject>
#include <QVector>
#include <functional>

class QWidget;

// Key shortcuts of one window that hold wherever the cursor is in that window. A text field
// would otherwise keep some keys for itself while it has the cursor (Ctrl+E moves to the end
// of the line on X11, for one), and the shortcut would work only now and then.
class WindowShortcuts : public QObject {
    Q_OBJECT

  public:
    explicit WindowShortcuts(QWidget* window);

    // Runs `command` when `keys` are pressed in the window; `named_in` shows the keys as its
    // tooltip.
    void add(const QKeySequence& keys, QWidget* named_in, std::function<void()> command);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* window_;
    QVector<QKeySequence> keys_;
};
