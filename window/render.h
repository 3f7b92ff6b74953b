// A picture of the window without a screen: its client area under a plain
// caption bar with the icon and caption.
#pragma once

#include <QImage>
#include <QString>

class QWidget;

namespace gw::window {

QImage renderWindow(QWidget& window);
bool renderWindowPng(QWidget& window, const QString& path);

}  // namespace gw::window
