#pragma once

#include <string>

// Runs statements on the file through a connection of its own, as another program would; throws
// std::runtime_error with SQLite's message when one fails.
void sql(const std::string& path, const std::string& statements);
