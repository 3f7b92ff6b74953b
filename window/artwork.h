// The utility's own pictures, drawn here rather than shipped: the
// application icon and the logo in the window's lower right corner.
#pragma once

#include <QIcon>
#include <QImage>

namespace gw::window {

// Images of 16, 32 and 48 pixels.
QIcon applicationIcon();
// 847 by 275 pixels, 24-bit colour.
QImage logoImage();

}  // namespace gw::window
