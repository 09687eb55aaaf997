#pragma once
// The settings windows open just above the main-window button that opens
// them, centred on it, so they cover the graph as little as possible.

class QWidget;

namespace qv {

// Bottom edge of the window on the top edge of the button, centres aligned;
// kept on the button's screen.
void PlaceOverButton(QWidget& window, const QWidget& button);

}  // namespace qv
