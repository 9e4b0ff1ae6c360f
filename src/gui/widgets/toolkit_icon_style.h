#pragma once

#include <QIcon>
#include <QProxyStyle>

// The application's style, with the icons the program's windows always make taken from the
// toolkit's own images as they stand, each image decoded only when a widget first draws its size:
// - the OK and Cancel icons of the dialog buttons, which the style would first search for in the
//   icon theme, and its first search reads the theme's whole index (hicolor's lists hundreds of
//   folders): about 4 ms before the login dialog can show. The icon themes of the system this
//   program is packaged for (hicolor, Adwaita) have no dialog button icons, so that search ends
//   at the toolkit's images anyway;
// - the arrow of the menu bar's overflow button, which is hidden unless the window is too narrow
//   for its menus, and which the style would decode when the menu bar is made, loading every
//   image format plugin of the toolkit to find the image's format.
// The icons look the same as the style's own. Should the toolkit hold none of an icon's images,
// the style is asked as usual.
class ToolkitIconStyle : public QProxyStyle {
  public:
    // Takes over base, as the application's style does with its own.
    explicit ToolkitIconStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap pixmap, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

  private:
    mutable QIcon ok_icon_;
    mutable QIcon cancel_icon_;
    mutable QIcon overflow_icon_;
    mutable QIcon overflow_icon_right_to_left_;
};

// Makes the application's style a ToolkitIconStyle over the style it has; once the application
// object is made, before its first window.
void use_toolkit_icon_style();
