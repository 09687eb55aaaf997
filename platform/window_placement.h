#pragma once
// Where the program's windows open. Every window opens wholly on the screen
// that shows the main window: a settings window just above the main-window
// button that opens it, centred on it, so it covers the graph as little as
// possible; any other window centred on the main window. The main window
// itself stays wholly on its own screen.

#include <QRect>

class QWidget;

namespace qv {

// The frame rectangle (screen coordinates) for a window whose frame has size
// `frame`: bottom edge on the top edge of `button` and centres aligned when
// `button` is valid, else centred on `main`; then shrunk to at most `area`
// and moved wholly inside it.
QRect PlacedFrame(QSize frame, const QRect& main, const QRect& button, const QRect& area);

// The program's main window, on whose screen the other windows open; none
// until one is set (the windows then open on their own screen).
void SetMainWindow(QWidget* main);
QWidget* MainWindow();

// The usable area of the screen that shows `window` (the screen holding the
// centre of its frame).
QRect ScreenAreaOf(const QWidget& window);

// Places a top-level window by the rule above, over `button` when given.
void PlaceWindow(QWidget& window, const QWidget* button = nullptr);

// Moves a shown window the least it takes to lie wholly on the screen that
// shows it, shrinking it only when it is larger than that screen.
void KeepOnScreen(QWidget& window);

// True when the window's frame lies wholly on the main window's screen.
bool WhollyOnMainScreen(const QWidget& window);

}  // namespace qv
