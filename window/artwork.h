// The utility's own pictures, drawn here rather than shipped: the
// application icon and the logo in the window's lower right corner.
#pragma once

#include <QIcon>
#include <QImage>
#include <QSize>

namespace gw::window {

// Images of 16, 32 and 48 pixels.
QIcon applicationIcon();
// The logo's own proportions.
inline constexpr QSize kLogoSize(847, 275);
// The logo drawn at `size` pixels, 24-bit colour.
QImage logoImage(QSize size = kLogoSize);
// `image` enlarged to `size`, each pixel repeated (no smoothing), by hand:
// Qt's own scaling of a picture this large starts helper threads.
QImage enlarged(const QImage& image, QSize size);

}  // namespace gw::window
