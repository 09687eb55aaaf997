#include "traces/window_placement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qv {

void PlaceOverButton(QWidget& window, const QWidget& button) {
  window.adjustSize();
  const QPoint topLeft = button.mapToGlobal(QPoint(0, 0));
  const QSize size = window.frameGeometry().size();
  int left = topLeft.x() + (button.width() - size.width()) / 2;
  int top = topLeft.y() - size.height();
  // A main window near the screen edge must not push the window out of reach.
  if (const QScreen* screen = button.screen()) {
    const QRect area = screen->availableGeometry();
    left = std::clamp(left, area.left(), std::max(area.left(), area.right() + 1 - size.width()));
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
  }
  window.move(left, top);
}

}  // namespace qv
