#include "core/platform/console.h"

#include <iostream>

void console_line(const std::string& text) { std::cout << text << '\n' << std::flush; }
