#pragma once

#include <QString>

// The file of that name in the resource directory: the installed data directory
// (<prefix>/share/inventory) when the program runs from an installed tree, otherwise the
// current working directory made absolute.
QString resource_path(const QString& name);

// The same rule for a program whose executable lies in application_dir.
QString resource_path_for(const QString& application_dir, const QString& name);
