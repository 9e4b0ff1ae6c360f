#pragma once

class QDialogButtonBox;
class QWidget;

// The OK and Cancel buttons of this program's dialogs, side by side, with the toolkit's own OK
// and Cancel icons. The style would first search the icon theme for them, and its first search
// reads the theme's whole index (hicolor's lists hundreds of folders): about 4 ms before the
// login dialog can show. The icon themes of the system this program is packaged for (hicolor,
// Adwaita) have no dialog button icons, so that search ends at the toolkit's icons anyway: the
// buttons look the same.
QDialogButtonBox* new_ok_cancel_buttons(QWidget* parent);
