#include "gui/widgets/toolkit_setup.h"

#include <QCoreApplication>

void prepare_toolkit() { QCoreApplication::setAttribute(Qt::AA_ForceRasterWidgets); }
