#include <gtest/gtest.h>

#include <QApplication>

#include "gui/widgets/toolkit_icon_style.h"

// Widget tests run on the offscreen platform unless told otherwise, in the program's own style.
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    use_toolkit_icon_style();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The toolkit keeps some allocations until exit on purpose; leak reports would only show those.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
