/*
 * Prepares pictures for printing. The graph image is mapped onto a fixed sixteen-colour table,
 * with each distinct colour matched once by squared RGB distance, and drawn into the rectangle
 * FitPictureRect gives for the painter's device. Window pictures come from Qt's widget grab.
 * SwapPrintColours saves the screen colours of the settings and applies a print scheme, or puts
 * the saved colours back.
 */
#include "graph/print_capture.h"

#include <QApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <unordered_map>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/default_colours.h"
#include "link/state.h"
#include "platform/legacy_format.h"

namespace qv {

namespace {

// The standard 16-colour table a 4-bit device-independent bitmap gets.
constexpr QRgb kSixteen[16] = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

int Nearest(QRgb c) {
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = qRed(c) - qRed(kSixteen[i]);
    const long dg = qGreen(c) - qGreen(kSixteen[i]);
    const long db = qBlue(c) - qBlue(kSixteen[i]);
    // Squared distance compares without a square root: (250, 10, 5) is 150 from pure red, nearer
    // than any other entry.
    const long d = dr * dr + dg * dg + db * db;
    // Strict less-than keeps the lower index on a tie.
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

QImage ReduceTo16Colours(const QImage& image) {
  QImage out(image.size(), QImage::Format_Indexed8);
  out.setColorTable(QList<QRgb>(std::begin(kSixteen), std::end(kSixteen)));
  const QImage src = image.convertToFormat(QImage::Format_RGB32);
  // Each distinct colour is searched once, so a picture with few colours costs few searches.
  std::unordered_map<QRgb, int> cache;
  for (int y = 0; y < src.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(y));
    uchar* row = out.scanLine(y);
    for (int x = 0; x < src.width(); ++x) {
      // The alpha byte is forced to opaque, so colours that differ only in alpha share one cache
      // entry and map to an opaque table colour.
      const QRgb c = in[x] | 0xFF000000u;
      auto it = cache.find(c);
      if (it == cache.end()) it = cache.emplace(c, Nearest(c)).first;
      row[x] = static_cast<uchar>(it->second);
    }
  }
  return out;
}

void PrintGraphBitmap(Forms& forms, QPainter& printer) {
  const QImage& image = forms.form1().PicGraph->Image();
  QPaintDevice* dev = printer.device();
  if (!dev || image.isNull()) return;
  // Fitted to the printable area with its aspect kept, as window pictures are.
  const QRectF target = FitPictureRect(static_cast<double>(image.width()) / image.height(), dev->width(), dev->height());
  if (target.isEmpty()) return;
  // Stored as it is: a lossy encoding would add colours and blur the text.
  printer.setRenderHint(QPainter::LosslessImageRendering);
  printer.drawImage(target, ReduceTo16Colours(image));
}

QImage CaptureWindowImage(QWidget* window, bool client, int left, int top, int width, int height) {
  if (!window) return {};
  // With client true the widget itself is grabbed, otherwise its top-level window; the rectangle
  // is in the grabbed widget's coordinates.
  QWidget* source = client ? window : window->window();
  return source->grab(QRect(left, top, width, height)).toImage();
}

QImage CaptureForegroundWindow() {
  QWidget* w = QApplication::activeWindow();
  if (!w) return {};
  return CaptureWindowImage(w, false, 0, 0, w->width(), w->height());
}

void SwapPrintColours(Settings& set, SavedColourSet& saved, int mode) {
  // In the order background, grid, data, memory, text, outline, limit.
  std::int32_t* const colours[7] = {&set.ColourBackground,  &set.ColourGrid, &set.ColourDataTrace,
                                    &set.ColourMemoryTrace, &set.ColourText, &set.ColourOutline,
                                    &set.ColourLimit};
  // Calls must pair up: a second mode 1 call before the restore would save the print colours over
  // the screen ones.
  if (mode == 1) {
    const std::int32_t print[7] = {Rgb(255, 255, 255), Rgb(128, 128, 128), Rgb(0, 0, 128), Rgb(128, 128, 0),
                                   Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(128, 0, 0)};
    for (int i = 0; i < 7; ++i) {
      // Each screen colour is saved before its print colour replaces it, slot i of saved matching
      // colours[i].
      saved.c[i] = *colours[i];
      *colours[i] = print[i];
    }
  } else {
    for (int i = 0; i < 7; ++i) *colours[i] = saved.c[i];
  }
}

}  // namespace qv
