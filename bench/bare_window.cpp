// The start-up baseline: a Qt program that opens one empty 1200 x 800 window.
#include "bare_start.h"

int main(int, char* argv[]) {
    return run_bare_window(argv[0], [] { return std::make_unique<QWidget>(); });
}
