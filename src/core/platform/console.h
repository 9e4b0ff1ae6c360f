#pragma once

#include <string>

// Prints one console message: the text and a line break on standard output, flushed.
void console_line(const std::string& text);
