/*
 * Paints in two passes: the style's button without a caption, then the wrapped text over it.
 */
#include "window/wrap_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace gw::window {

WrapButton::WrapButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {
  // Enter clicks the focused button, as it does on the desktop.
  setAutoDefault(true);
}

void WrapButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Left in, the caption would also be drawn by the style, under the wrapped one.
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);

  const QRect area =
      style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  // The text bypasses the style's caption drawing, so the disabled colour is chosen here.
  painter.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                      QPalette::ButtonText));
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
}

}  // namespace gw::window
