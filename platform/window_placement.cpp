#include "platform/window_placement.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace qv {

namespace {

QPointer<QWidget>& MainWindowRef() {
  static QPointer<QWidget> main;
  return main;
}

// A window's frame; before the window system has framed it, its geometry.
QRect FrameOf(const QWidget& w) {
  const QRect frame = w.frameGeometry();
  return frame.isValid() ? frame : w.geometry();
}

QRect GlobalRect(const QWidget& w) { return QRect(w.mapToGlobal(QPoint(0, 0)), w.size()); }

// Gives the window whose frame is `frame` now the frame `placed`.
void SetFrame(QWidget& window, const QRect& frame, const QRect& placed) {
  // The window system's border around the client area.
  const QSize border = frame.size() - window.size();
  if (placed.size() != frame.size()) window.resize(placed.size() - border);
  window.move(placed.topLeft());
}

// The screen that shows the main window, else the window's own.
const QWidget& Reference(const QWidget& window) {
  const QWidget* main = MainWindow();
  return main ? *main : window;
}

}  // namespace

QRect PlacedFrame(QSize frame, const QRect& main, const QRect& button, const QRect& area) {
  frame = frame.boundedTo(area.size());
  int left = 0, top = 0;
  if (button.isValid()) {
    left = button.left() + (button.width() - frame.width()) / 2;
    top = button.top() - frame.height();
  } else {
    left = main.left() + (main.width() - frame.width()) / 2;
    top = main.top() + (main.height() - frame.height()) / 2;
  }
  left = std::clamp(left, area.left(), area.right() + 1 - frame.width());
  top = std::clamp(top, area.top(), area.bottom() + 1 - frame.height());
  return QRect(QPoint(left, top), frame);
}

void SetMainWindow(QWidget* main) { MainWindowRef() = main; }
QWidget* MainWindow() { return MainWindowRef().data(); }

QRect ScreenAreaOf(const QWidget& window) {
  const QScreen* screen = QGuiApplication::screenAt(FrameOf(window).center());
  if (!screen) screen = window.screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

void PlaceWindow(QWidget& window, const QWidget* button) {
  const QWidget& ref = Reference(window);
  const QRect area = ScreenAreaOf(ref);
  const QRect frame = FrameOf(window);
  SetFrame(window, frame, PlacedFrame(frame.size(), FrameOf(ref), button ? GlobalRect(*button) : QRect(), area));
}

void KeepOnScreen(QWidget& window) {
  const QRect frame = FrameOf(window);
  // Centred on where it stands, which is where it stays when it fits.
  SetFrame(window, frame, PlacedFrame(frame.size(), frame, QRect(), ScreenAreaOf(window)));
}

bool WhollyOnMainScreen(const QWidget& window) {
  return ScreenAreaOf(Reference(window)).contains(FrameOf(window));
}

}  // namespace qv
