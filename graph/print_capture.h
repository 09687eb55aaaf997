#pragma once
// Putting pictures on paper: the graph picture as a 16-colour bitmap and
// window captures, both fitted to the page with their aspect ratio kept.

#include <QImage>
#include <cstdint>
#include <QRect>
#include <QRectF>

#include "graph/print_fit.h"

class QPainter;
class QWidget;

namespace qv {

class Forms;

// The image reduced to the sixteen colours of the standard 16-colour table
// (nearest colour), as the printer gets it.
QImage ReduceTo16Colours(const QImage& image);

// Prints the graph picture's current image fitted to the painter's device
// (a printer whose job the caller has started and ends).
void PrintGraphBitmap(Forms& forms, QPainter& printer);

// Picture of a window: its client area (client true) or the whole window,
// the rectangle left, top, width, height of that area.
QImage CaptureWindowImage(QWidget* window, bool client, int left, int top, int width, int height);
// Picture of the whole foreground window (empty when there is none).
QImage CaptureForegroundWindow();


// The print colours while a print runs: mode 1 keeps the screen colours in
// `saved` and applies the print scheme, any other mode brings them back.
struct Settings;
struct SavedColourSet {
  std::int32_t c[7] = {};
};
void SwapPrintColours(Settings& set, SavedColourSet& saved, int mode);

}  // namespace qv
