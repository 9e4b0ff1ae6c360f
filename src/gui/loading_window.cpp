#include "loading_window.h"

// Placeholder until the start-up window lands.
LoadingWindow::LoadingWindow(QWidget* parent) : QDialog(parent) {}
const QStringList& LoadingWindow::messages() {
    static const QStringList list;
    return list;
}
void LoadingWindow::update_message() {}
