// The start-up baseline with the program's texts: a Qt program that opens one 1200 x 800 window
// and paints the texts of the main window on it (text_window.h). Nothing of ours: no widgets but
// the window, no store, no login.
#include "bare_start.h"
#include "text_window.h"

int main(int, char* argv[]) {
    return run_bare_window(argv[0], [] { return std::make_unique<TextWindow>(); });
}
