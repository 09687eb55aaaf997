#include "platform/canvas.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/glyph_blit.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

int Count(const QImage& img, QColor c) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y) == c;
  return n;
}

TEST(Canvas, LinesAndBoxesFollowTheDeviceRule) {
  testing::EnsureQtApp();
  QImage img(40, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  PenState pen;
  {
    Canvas c(img, pen);
    c.Line(5, 10, 5, 20);  // the end point is not drawn: 10 pixels
  }
  EXPECT_EQ(Count(img, Qt::black), 10);
  EXPECT_EQ(img.pixelColor(5, 10), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(5, 20), QColor(Qt::white));

  img.fill(Qt::white);
  {
    Canvas c(img, pen);
    c.Rectangle(10, 10, 20, 15);  // covers 10..19 by 10..14
  }
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(19, 14), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(20, 14), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(19, 15), QColor(Qt::white));

  // The pen state stays between passes and applies to arcs too.
  img.fill(Qt::white);
  pen.ForeColor = 0x0000FF;  // red
  pen.DrawStyle = 2;         // dotted
  {
    Canvas c(img, pen);
    c.Arc(20, 20, 15, 0, 3.14159265 / 2);
  }
  const int dotted = Count(img, Qt::red);
  img.fill(Qt::white);
  pen.DrawStyle = 0;
  {
    Canvas c(img, pen);
    c.Arc(20, 20, 15, 0, 3.14159265 / 2);
  }
  EXPECT_GT(dotted, 0);
  EXPECT_LT(dotted, Count(img, Qt::red));
}

// The direct line must put exactly the painter's pixels, or draw nothing and
// leave the line to the painter. Each segment is drawn alone on a blank
// image both ways, so one wrong pixel shows as a difference.
TEST(Canvas, APlainLineHasThePaintersPixels) {
  testing::EnsureQtApp();
  constexpr int kW = 1000, kH = 700;
  struct Segment {
    QPoint a, b;
  };
  std::vector<Segment> cases = {
      {{10, 10}, {60, 10}},    {{60, 10}, {10, 10}},     // along a row, both ways
      {{10, 10}, {10, 60}},    {{10, 60}, {10, 10}},     // along a column, both ways
      {{10, 10}, {60, 60}},    {{60, 60}, {10, 10}},     // diagonals, all four ways
      {{10, 60}, {60, 10}},    {{60, 10}, {10, 60}},     //
      {{10, 10}, {11, 11}},    {{11, 10}, {10, 11}},     // the shortest diagonals
      {{10, 10}, {11, 10}},    {{10, 11}, {10, 10}},     // one pixel long
      {{5, 5}, {12, 8}},       {{12, 8}, {5, 5}},        // shallow, halves on the way
      {{5, 5}, {8, 12}},       {{8, 12}, {5, 5}},        // steep
      {{5, 20}, {13, 19}},     {{13, 19}, {5, 20}},      // shallow falling
      {{5, 20}, {6, 12}},      {{6, 12}, {5, 20}},       // steep falling
      {{0, 0}, {kW - 1, kH - 1}}, {{kW - 1, 0}, {0, kH - 1}},  // corner to corner
      {{0, 0}, {kW - 1, 0}},   {{0, kH - 1}, {kW - 1, kH - 1}},  // along the edges
      {{0, 0}, {0, kH - 1}},   {{kW - 1, kH - 1}, {kW - 1, 0}},  //
      {{3, 699}, {998, 1}},    {{998, 1}, {3, 699}},     // long and nearly diagonal
      {{0, 350}, {999, 351}},  {{999, 349}, {0, 350}},   // long and nearly flat
      {{500, 0}, {501, 699}},  {{501, 0}, {500, 699}},   // long and nearly upright
      {{20, 20}, {20, 20}},                              // no length
      {{-5, 10}, {30, 40}},    {{30, 40}, {kW + 3, 50}}, // ends outside the image
      {{10, -2}, {40, 30}},    {{40, 30}, {45, kH + 9}},
      {{-100, -50}, {kW + 80, kH + 40}},
  };
  std::mt19937 random(7);
  std::uniform_int_distribution<int> x(-20, kW + 20), y(-20, kH + 20), near(-9, 9);
  for (int i = 0; i < 3000; ++i) {
    const QPoint a(x(random), y(random));
    cases.push_back({a, i % 2 ? QPoint(x(random), y(random)) : a + QPoint(near(random), near(random))});
  }
  const QRgb red = qRgb(255, 0, 0);
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage painted(kW, kH, format), direct(kW, kH, format);
    int drawn = 0;
    for (const Segment& s : cases) {
      painted.fill(Qt::white);
      direct.fill(Qt::white);
      {
        QPainter p(&painted);
        QPen pen{QColor(red)};
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        p.drawLine(s.a, s.b);
      }
      const bool inside = s.a != s.b && direct.rect().contains(s.a) && direct.rect().contains(s.b);
      const bool plain = Canvas::PlainLine(direct, s.a, s.b, red);
      EXPECT_EQ(plain, inside) << s.a.x() << "," << s.a.y() << " to " << s.b.x() << "," << s.b.y();
      if (!plain) continue;
      ++drawn;
      EXPECT_TRUE(painted == direct) << "format " << format << ": " << s.a.x() << "," << s.a.y() << " to " << s.b.x()
                                     << "," << s.b.y();
    }
    EXPECT_GT(drawn, 1000);
  }
}

// A trace is drawn as one polyline: it must put exactly the pixels of its
// segments drawn one by one, whatever the pen, also where points repeat,
// where the trace turns back on itself and where it leaves the picture.
TEST(Canvas, APolylineDrawsTheSamePixelsAsItsSegments) {
  testing::EnsureQtApp();
  struct Case {
    const char* what;
    std::int16_t style, width;
    int spread;  // how far a point may jump from the one before
    bool steps;  // moves along a row or a column only, as a flat or clamped trace does
  };
  const Case cases[] = {{"smooth trace", 0, 1, 3, false},
                        {"jumpy trace", 0, 1, 120, false},
                        {"dotted", 2, 1, 40, false},
                        {"wide", 0, 2, 40, false},
                        {"beyond the edges", 0, 1, 400, false},
                        {"steps along rows and columns", 0, 1, 3, true},
                        {"long steps beyond the edges", 0, 1, 300, true},
                        {"dotted steps", 2, 1, 3, true}};
  std::uint32_t seed = 12345;
  const auto next = [&seed](int n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> xs, ys;
    int x = 150, y = 100;
    for (int i = 0; i < 1024; ++i) {
      if (next(7) != 0) {  // one point in seven repeats the one before
        const bool alongRow = next(2) == 0;
        if (!c.steps || alongRow) x += next(2 * c.spread + 1) - c.spread;
        if (!c.steps || !alongRow) y += next(2 * c.spread + 1) - c.spread;
        x = std::clamp(x, -100, 400), y = std::clamp(y, -100, 300);
      }
      xs.push_back(x), ys.push_back(y);
    }
    PenState pen;
    pen.ForeColor = 0x123456;
    pen.DrawStyle = c.style;
    pen.DrawWidth = c.width;
    QImage bySegment(300, 200, QImage::Format_RGB32), inOneGo(300, 200, QImage::Format_RGB32);
    bySegment.fill(Qt::white);
    inOneGo.fill(Qt::white);
    {
      Canvas dc(bySegment, pen);
      dc.MoveTo(xs[0], ys[0]);
      for (size_t i = 1; i < xs.size(); ++i) dc.LineTo(xs[i], ys[i]);
    }
    {
      Canvas dc(inOneGo, pen);
      dc.Polyline(xs.data(), ys.data(), static_cast<int>(xs.size()));
    }
    EXPECT_GT(Count(inOneGo, QColor(0x56, 0x34, 0x12)), 0) << c.what;
    EXPECT_TRUE(bySegment == inOneGo) << c.what;
  }
}

// Pens and fonts are kept between primitives: a change of colour, style,
// width or font between two primitives of one pass still takes effect.
TEST(Canvas, PenAndFontChangesWithinAPassTakeEffect) {
  testing::EnsureQtApp();
  QImage img(60, 40, QImage::Format_RGB32);
  img.fill(Qt::white);
  PenState pen;
  double small = 0, big = 0;
  {
    Canvas dc(img, pen);
    pen.ForeColor = 0x0000FF;
    dc.Line(0, 5, 50, 5);
    pen.ForeColor = 0x00FF00;
    dc.Line(0, 10, 50, 10);
    dc.Rectangle(2, 20, 12, 30, 0xFF0000);  // filled blue
    dc.Rectangle(20, 20, 30, 30);           // outline only: the fill is not kept
    pen.DrawWidth = 3;
    dc.Line(40, 15, 40, 35);
    small = dc.TextHeight("I");
    pen.FontSize = 20;
    big = dc.TextHeight("I");
  }
  EXPECT_EQ(img.pixelColor(10, 5), QColor(Qt::red));
  EXPECT_EQ(img.pixelColor(10, 10), QColor(Qt::green));
  EXPECT_EQ(img.pixelColor(6, 25), QColor(Qt::blue));
  EXPECT_EQ(img.pixelColor(25, 25), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(41, 25), QColor(Qt::green));  // three pixels wide
  EXPECT_GT(big, small);
}

// A dotted one-pixel line (the grid's pen) along a row or a column must put
// exactly the painter's dots, whichever way it is drawn, of every length that
// changes where the last dot falls, at the edges of the image; other lines
// are left to the painter.
TEST(Canvas, ADottedLineHasThePaintersPixels) {
  testing::EnsureQtApp();
  constexpr int kW = 120, kH = 90;
  struct Segment {
    QPoint a, b;
  };
  std::vector<Segment> cases;
  for (int length = 0; length <= 12; ++length) {
    cases.push_back({{10, 20}, {10 + length, 20}});
    cases.push_back({{10 + length, 21}, {10, 21}});
    cases.push_back({{30, 5}, {30, 5 + length}});
    cases.push_back({{31, 5 + length}, {31, 5}});
  }
  cases.insert(cases.end(), {{{0, 0}, {kW - 1, 0}},
                             {{kW - 1, kH - 1}, {0, kH - 1}},
                             {{0, 0}, {0, kH - 1}},
                             {{kW - 1, kH - 1}, {kW - 1, 0}},
                             {{-4, 10}, {50, 10}},
                             {{5, 60}, {kW + 6, 60}},
                             {{7, -3}, {7, 40}},
                             {{10, 10}, {40, 25}},
                             {{40, 25}, {10, 10}},
                             {{10, 10}, {11, 11}}});
  std::mt19937 random(16);
  std::uniform_int_distribution<int> x(-5, kW + 5), y(-5, kH + 5);
  for (int i = 0; i < 400; ++i) {
    const QPoint a(x(random), y(random));
    cases.push_back({a, i % 3 == 0   ? QPoint(a.x(), y(random))
                        : i % 3 == 1 ? QPoint(x(random), a.y())
                                     : QPoint(x(random), y(random))});
  }
  // Lines as long as the grid's, on strips of a whole picture's width and height.
  struct Strip {
    int w, h;
    std::vector<Segment> lines;
  };
  std::vector<Strip> strips = {{kW, kH, cases}, {1030, 2, {}}, {2, 730, {}}};
  std::uniform_int_distribution<int> along(0, 1029);
  for (int i = 0; i < 60; ++i) {
    const int p = along(random) % 1030, q = along(random) % 1030;
    strips[1].lines.push_back({{p, i % 2}, {q, i % 2}});
    strips[2].lines.push_back({{i % 2, p % 730}, {i % 2, q % 730}});
  }
  for (const Strip& strip : strips)
    for (const QImage::Format format :
         {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
      const std::vector<Segment>& cases = strip.lines;
      QImage painted(strip.w, strip.h, format), drawn(strip.w, strip.h, format),
          direct(strip.w, strip.h, format);
      int dotted = 0;
      for (const Segment& s : cases) {
        if (s.a == s.b) continue;  // draws nothing on the canvas, as the device rule wants
        painted.fill(Qt::white);
        drawn.fill(Qt::white);
        direct.fill(Qt::white);
        {
          QPainter p(&painted);
          QPen pen(QColor(0x12, 0x34, 0x56));
          pen.setWidth(1);
          pen.setStyle(Qt::DotLine);
          pen.setCapStyle(Qt::FlatCap);
          p.setPen(pen);
          p.drawLine(s.a, s.b);
        }
        PenState pen;
        pen.ForeColor = 0x563412;
        pen.DrawStyle = 2;
        {
          Canvas dc(drawn, pen);
          dc.Line(s.a.x(), s.a.y(), s.b.x(), s.b.y());
        }
        ASSERT_TRUE(painted == drawn) << "format " << format << ": " << s.a.x() << "," << s.a.y() << " to "
                                      << s.b.x() << "," << s.b.y();
        const bool alongAxis = s.a.x() == s.b.x() || s.a.y() == s.b.y();
        const bool inside = alongAxis && direct.rect().contains(s.a) && direct.rect().contains(s.b);
        ASSERT_EQ(Canvas::DottedLine(direct, s.a, s.b, QColor(0x12, 0x34, 0x56).rgba()), inside)
            << s.a.x() << "," << s.a.y() << " to " << s.b.x() << "," << s.b.y();
        if (!inside) continue;
        ++dotted;
        ASSERT_TRUE(painted == direct) << "format " << format << ": " << s.a.x() << "," << s.a.y() << " to "
                                       << s.b.x() << "," << s.b.y();
      }
      EXPECT_GT(dotted, 50);
    }
}

// A rectangle in a plain one-pixel pen, outlined or filled, must put exactly
// the painter's pixels: small and large ones, at the edges of the image,
// partly or wholly outside, of no height or width, turned round, then random.
TEST(Canvas, ARectangleHasThePaintersPixels) {
  testing::EnsureQtApp();
  constexpr int kW = 300, kH = 200;
  struct Box {
    int left, top, right, bottom;
  };
  std::vector<Box> cases = {
      {10, 10, 60, 40}, {10, 10, 12, 12},     {10, 10, 13, 11},       {10, 10, 11, 30},
      {0, 0, kW, kH},   {0, 0, kW + 1, kH},   {1, 1, kW - 1, kH - 1}, {-1, 5, 20, 30},
      {5, -1, 20, 30},  {250, 150, 310, 210}, {40, 40, 40, 40},       {60, 40, 10, 10},
      {60, 10, 10, 40}, {-50, -50, -10, -10}, {0, 0, 2, 2},           {kW - 2, kH - 2, kW, kH},
      {7, 9, 8, 9},
  };
  std::mt19937 random(16);
  std::uniform_int_distribution<int> x(-10, kW + 10), y(-10, kH + 10), size(-3, 40);
  for (int i = 0; i < 600; ++i) {
    const int l = x(random), t = y(random);
    cases.push_back(i % 2 ? Box{l, t, l + size(random), t + size(random)} : Box{l, t, x(random), y(random)});
  }
  const std::int32_t pens[] = {0x0000FF, 0x123456, 0xFFFFFF};
  for (const QImage::Format format :
       {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage painted(kW, kH, format), drawn(kW, kH, format);
    for (size_t i = 0; i < cases.size(); ++i) {
      const Box& b = cases[i];
      const std::int32_t colour = pens[i % 3],
                         fill = i % 4 == 0 ? -1 : static_cast<std::int32_t>(0x00A0B0 + i);
      painted.fill(Qt::gray);
      drawn.fill(Qt::gray);
      {
        QPainter p(&painted);
        QPen pen(Canvas::ToQColor(colour));
        pen.setWidth(1);
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        if (fill >= 0) p.setBrush(Canvas::ToQColor(fill));
        p.drawRect(QRect(b.left, b.top, b.right - 1 - b.left, b.bottom - 1 - b.top));
      }
      PenState pen;
      pen.ForeColor = colour;
      {
        Canvas dc(drawn, pen);
        dc.Rectangle(b.left, b.top, b.right, b.bottom, fill);
      }
      ASSERT_TRUE(painted == drawn) << "format " << format << ": " << b.left << "," << b.top << " to "
                                    << b.right << "," << b.bottom << (fill >= 0 ? " filled" : "");
    }
  }
}

// A text drawn by the canvas (from its kept shaped glyphs where they land
// alike, and from their kept coverage once that has been checked at a place
// within a pixel) must put exactly the pixels the painter's own text drawing
// puts at the same place, in the same font, size, weight and colour: the
// graph's texts, odd characters and spaces, on whole, half, float and double
// places, near the edges and partly outside, in the graph's colours and
// random ones, over a plain, noisy, lined, written-on or see-through
// background, on each 32-bit format; then random ones. The kept coverage
// must draw most of them, and none of it may be found to differ from the
// painter's drawing when it is made.
TEST(Canvas, ATextHasThePaintersPixels) {
  testing::EnsureQtApp();
  constexpr int kW = 1100, kH = 64;
  enum Background { kPlain, kNoise, kLines, kTextUnder, kSeeThrough, kBackgrounds };
  struct Case {
    std::string text;
    double size;
    bool bold;
    std::int32_t colour;
    double x, y;
  };
  const std::vector<std::string> texts = {"MARKERS",
                                          "[Zo=75]",
                                          "S21 LogMag",
                                          "S11 Reflection Z",
                                          "10.0 dB/DIV",
                                          "-45.0 deg",
                                          "3.0000 MHz",
                                          "3072.0000 MHz",
                                          "delta (2-3)",
                                          "Marker 1",
                                          "-.5",
                                          ".2",
                                          "0",
                                          "I",
                                          "Ref Plane",
                                          "12.34 mm",
                                          "S22TD (KB 6)",
                                          "  two  spaces ",
                                          "W.i.j,WAVY",
                                          "\xb5s \xb0 \xb1\xd7\xe9",
                                          "",
                                          "M1: -3.2116 dB @ 1200.0000 MHz",
                                          "1",
                                          "2",
                                          "3",
                                          "600.0000 MHz",
                                          "-660.0000 MHz",
                                          "[Zo=75.0]",
                                          "0123456789",
                                          "abcdefghijklmnopqrstuvwxyz",
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
                                          "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
                                          "AV To Wa ff fi LT",
                                          " "};
  // The graph's sizes at the usual screen scales, and sizes between.
  const double sizes[] = {6, 7, 8, 8.25, 9, 10, 12, 14, 18, 11, 13};
  constexpr size_t kSizes = sizeof(sizes) / sizeof(sizes[0]);
  // The graph's colours: text and outline, grid, data and memory trace,
  // limit, marker, background.
  const std::int32_t colours[] = {0x000000, 0x808080, 0x800000, 0x008080, 0x000080, 0x0000FF, 0xFFFFFF};
  const double places[][2] = {{0, 0},
                              {2, 2},
                              {10.5, 3.5},
                              {100.25, 7.75},
                              {33.333f, 4.7f},
                              {0.1 + 0.2, 1.1},
                              {57.123456789, 2.9876543},
                              {-3, 5},
                              {-0.4f, 2},
                              {20, -3.5f},
                              {1050.5f, 20},
                              {kW - 3.0, kH - 5.0},
                              {kW - 30.7, kH - 9.2},
                              {511.999f, 0.001f},
                              {7 + 1 / 64.0, 3 + 63 / 64.0}};
  std::vector<Case> cases;
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < std::size(places); ++j) {
      const std::int32_t colour =
          j % 2 ? colours[(i + j) % std::size(colours)] : static_cast<std::int32_t>(0x102030 * (i + 1)) & 0xFFFFFF;
      cases.push_back({texts[i], sizes[(i + j) % kSizes], (i + j) % 3 == 0, colour, places[j][0], places[j][1]});
    }
  }
  std::mt19937 random(16);
  std::uniform_int_distribution<size_t> pick(0, texts.size() - 1);
  std::uniform_real_distribution<double> x(-20, kW), y(-10, kH);
  std::uniform_int_distribution<int> colour(0, 0xFFFFFF);
  for (int i = 0; i < 1500; ++i) {
    const double px = x(random), py = y(random);
    const bool asFloat = i % 2 == 0;  // the graph places most texts at float places
    cases.push_back({texts[pick(random)], sizes[i % kSizes] + (i % 5 == 0 ? 0.5 : 0), i % 3 == 0,
                     i % 4 == 1 ? colours[i % std::size(colours)] : colour(random),
                     asFloat ? static_cast<float>(px) : px, asFloat ? static_cast<float>(py) : py});
  }
  const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32,
                                    QImage::Format_ARGB32_Premultiplied};
  const KeptGlyphCounts before = KeptGlyphTally();
  int inked = 0;
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    const QImage::Format format = formats[k % 3];
    const auto background = static_cast<Background>(k / 3 % kBackgrounds);
    PenState pen;
    pen.FontSize = c.size;
    pen.FontBold = c.bold;
    pen.ForeColor = c.colour;
    // The second place lies on the first, the third on both.
    const QPointF at[] = {{c.x, c.y}, {c.x, c.y + 20}, {c.x + 0.5, c.y + 22}};
    QImage painted(kW, kH, format);
    painted.setDotsPerMeterX(3780), painted.setDotsPerMeterY(3780);  // as the canvas keeps it
    switch (background) {
      case kPlain: painted.fill(Canvas::ToQColor(colours[k % std::size(colours)])); break;
      case kNoise:
        for (int row = 0; row < kH; ++row) {
          auto* line = reinterpret_cast<QRgb*>(painted.scanLine(row));
          for (int col = 0; col < kW; ++col) line[col] = 0xFF000000u | static_cast<QRgb>(colour(random));
        }
        break;
      case kLines:
      case kTextUnder: {
        painted.fill(Qt::white);
        QPainter p(&painted);
        p.setPen(Canvas::ToQColor(colours[(k + 1) % std::size(colours)]));
        if (background == kLines) {
          for (int row = 3; row < kH; row += 7) p.drawLine(0, row, kW, row + (row % 2));
          p.drawLine(static_cast<int>(c.x) + 3, 0, static_cast<int>(c.x) + 3, kH);
        } else {
          QFont f = p.font();
          f.setPointSizeF(sizes[(k + 3) % kSizes]);
          p.setFont(f);
          p.drawText(QPointF(c.x - 2.25, c.y + 15), QString::fromLatin1(texts[(k + 7) % texts.size()].c_str()));
        }
        break;
      }
      case kSeeThrough: painted.fill(QColor(0x20, 0x90, 0xF0, (k * 37) % 256)); break;
      case kBackgrounds: break;
    }
    QImage drawn = painted.copy();
    const QImage blank = painted.copy();
    {
      Canvas dc(drawn, pen);
      for (const QPointF& p : at) dc.Print(p.x(), p.y(), c.text);
    }
    {
      QPainter p(&painted);
      QFont f = p.font();
      f.setPointSizeF(c.size);
      f.setBold(c.bold);
      p.setFont(f);
      p.setPen(Canvas::ToQColor(c.colour));
      const double ascent = QFontMetricsF(f, &painted).ascent();
      const QString t = QString::fromLatin1(c.text.data(), static_cast<qsizetype>(c.text.size()));
      for (const QPointF& at1 : at) p.drawText(QPointF(at1.x(), at1.y() + ascent), t);
    }
    inked += drawn != blank;
    ASSERT_TRUE(painted == drawn) << "\"" << c.text << "\" size " << c.size << (c.bold ? " bold" : "") << " at "
                                  << c.x << ", " << c.y << " colour " << std::hex << c.colour << std::dec
                                  << " format " << format << " background " << background;
  }
  EXPECT_GT(inked, 1500);
  // The kept coverage drew most texts, and nowhere differed from the painter.
  EXPECT_EQ(KeptGlyphTally().refuted, before.refuted);
  EXPECT_GT(KeptGlyphTally().fromMasks - before.fromMasks, static_cast<long>(cases.size()));
}

// Drawn within a window, a primitive puts exactly the pixels drawing it
// whole puts there and none outside; one that takes the painter is left
// undrawn and noted. Windows on and across each primitive's edges, over a
// noisy background.
TEST(Canvas, WithinAWindowThePixelsAreThoseOfTheWholeDrawing) {
  testing::EnsureQtApp();
  constexpr int kW = 160, kH = 90;
  QImage background(kW, kH, QImage::Format_RGB32);
  std::mt19937 random(7);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) background.setPixel(x, y, 0xFF000000u | (random() & 0xFFFFFF));
  }
  struct Case {
    const char* what;
    bool painter;  // needs the painter: missed within a window
    std::function<void(Canvas&)> draw;
  };
  const Case cases[] = {
      {"a steep line", false, [](Canvas& dc) { dc.Line(20, 5, 31, 80); }},
      {"a shallow falling line", false, [](Canvas& dc) { dc.Line(150, 20, 3, 41); }},
      {"steps of a dense trace",
       false,
       [](Canvas& dc) {
         const std::int32_t xs[] = {10, 11, 12, 12, 13, 40, 41, 41, 90};
         const std::int32_t ys[] = {50, 51, 51, 52, 40, 44, 60, 61, 30};
         dc.Polyline(xs, ys, 9);
       }},
      {"a rectangle's outline", false, [](Canvas& dc) { dc.Rectangle(30, 20, 95, 70); }},
      {"a text", false,
       [](Canvas& dc) {
         dc.pen.FontSize = 10;
         dc.Print(40.5f, 30.25f, "600.0000 MHz");
       }},
      {"a line off the picture", true, [](Canvas& dc) { dc.Line(-5, 10, 60, 50); }},
      {"a dashed line", true,
       [](Canvas& dc) {
         dc.pen.DrawStyle = 1;
         dc.Line(5, 5, 120, 60);
       }},
      {"a filled rectangle", true, [](Canvas& dc) { dc.Rectangle(30, 20, 95, 70, 0x00C000); }},
      {"a circle", true, [](Canvas& dc) { dc.Circle(80, 45, 30); }},
  };
  const QRect windows[] = {{0, 0, kW, kH}, {25, 25, 30, 20}, {60, 10, 1, 70}, {10, 44, 140, 1}, {94, 69, 20, 20}};
  for (const Case& c : cases) {
    // Drawn once whole first, so that texts are shaped and their glyphs kept.
    QImage whole = background.copy();
    {
      PenState pen;
      pen.ForeColor = 0x2040A0;
      Canvas dc(whole, pen);
      c.draw(dc);
    }
    for (const QRect& w : windows) {
      QImage within = background.copy();
      PenState pen;
      pen.ForeColor = 0x2040A0;
      Canvas dc(within, pen);
      dc.DrawOnlyWithin(&w);
      c.draw(dc);
      dc.DrawOnlyWithin(nullptr);
      EXPECT_EQ(dc.Missed(), c.painter) << c.what;
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          const QRgb want = w.contains(x, y) && !c.painter ? whole.pixel(x, y) : background.pixel(x, y);
          ASSERT_EQ(within.pixel(x, y), want) << c.what << " at " << x << "," << y << " within " << w.x() << ","
                                              << w.y() << " " << w.width() << "x" << w.height();
        }
      }
    }
  }
}


// Measures are kept between passes, and the store of them is started afresh
// when a running sweep has brought too many different readouts: a text
// measured and drawn after that must still measure and draw as at first.
TEST(Canvas, TextsMeasureAndDrawTheSameAfterManyDifferentTexts) {
  testing::EnsureQtApp();
  PenState pen;
  QImage first(80, 30, QImage::Format_RGB32), later(80, 30, QImage::Format_RGB32);
  first.fill(Qt::white);
  later.fill(Qt::white);
  double width = 0, height = 0;
  {
    Canvas dc(first, pen);
    width = dc.TextWidth("12.345");
    height = dc.TextHeight("12.345");
    dc.Print(2, 2, "12.345");
  }
  {
    QImage scratch(10, 10, QImage::Format_RGB32);
    Canvas dc(scratch, pen);
    for (int i = 0; i < 5000; ++i) dc.TextWidth(std::to_string(i * 0.001));
  }
  {
    Canvas dc(later, pen);
    EXPECT_EQ(dc.TextWidth("12.345"), width);
    EXPECT_EQ(dc.TextHeight("12.345"), height);
    dc.Print(2, 2, "12.345");  // measured afresh inside the drawing call
  }
  EXPECT_TRUE(first == later);
  EXPECT_LT(Count(later, Qt::white), 80 * 30);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Chart circles, ellipses and arcs are put from kept stamps after the first
// time: over any background, drawn again and again, they must leave exactly
// the painter's pixels for every pen, also partly off the picture.
TEST(Canvas, AnOutlineDrawnAgainHasThePaintersPixels) {
  testing::EnsureQtApp();
  constexpr int kW = 160, kH = 120;
  struct Outline {
    int kind;  // 0 ellipse, 1 circle, 2 arc
    double v[5];
  };
  std::vector<Outline> cases = {
      {0, {20, 20, 120, 90}},      {0, {-30, 10, 60, 140}},    {0, {70, 50, 71, 51}},
      {0, {5, 5, 6, 40}},          {1, {80, 60, 35.5}},        {1, {80.25, 59.75, 12.3}},
      {1, {150, 5, 40}},           {1, {40, 40, 0}},           {2, {80, 60, 50, 0, 1.5}},
      {2, {80, 60, 30.5, 2, 0.5}}, {2, {0, 0, 70, -1, 1}},     {2, {90, 70, 20, 3.1, 3.2}},
  };
  std::mt19937 random(11);
  std::uniform_real_distribution<double> at(-20, 180), size(0, 90), angle(-7, 7);
  for (int i = 0; i < 40; ++i) {
    const double x = at(random), y = at(random), r = size(random);
    cases.push_back({i % 3, {x, y, i % 3 == 0 ? x + r : r, i % 3 == 0 ? y + size(random) : angle(random), angle(random)}});
  }
  // Backgrounds: plain, noise, and the colour of the pen itself.
  QImage noise(kW, kH, QImage::Format_RGB32);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) noise.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * y) & 255, (x + 3 * y) & 255));
  int drawn = 0;
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    for (const std::int16_t style : {0, 1, 2, 3, 4, 5}) {
      for (const std::int16_t width : {1, 2}) {
        for (const Outline& c : cases) {
          PenState pen;
          pen.ForeColor = style == 3 ? 0x00FF00 : 0x1020C0;
          pen.DrawStyle = style;
          pen.DrawWidth = width;
          for (int round = 0; round < 3; ++round) {  // the first makes the stamp
            QImage ours = (round == 1 ? noise : QImage(kW, kH, QImage::Format_RGB32)).convertToFormat(format);
            if (round == 0) ours.fill(Qt::white);
            if (round == 2) ours.fill(Canvas::ToQColor(pen.ForeColor));
            QImage theirs = ours.copy();
            {
              PenState p = pen;
              Canvas dc(ours, p);
              if (c.kind == 0) dc.Ellipse(int(c.v[0]), int(c.v[1]), int(c.v[2]), int(c.v[3]));
              if (c.kind == 1) dc.Circle(c.v[0], c.v[1], c.v[2]);
              if (c.kind == 2) dc.Arc(c.v[0], c.v[1], c.v[2], c.v[3], c.v[4]);
            }
            {
              QPainter p(&theirs);
              QPen qpen(Canvas::ToQColor(pen.ForeColor));
              qpen.setWidth(width);
              const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine,
                                             Qt::DashDotDotLine, Qt::NoPen};
              qpen.setStyle(styles[style]);
              qpen.setCapStyle(Qt::FlatCap);
              p.setPen(qpen);
              if (c.kind == 0) {
                const int l = int(c.v[0]), t = int(c.v[1]), r = int(c.v[2]), b = int(c.v[3]);
                p.drawEllipse(QRect(l, t, r - 1 - l, b - 1 - t));
              }
              if (c.kind == 1) p.drawEllipse(QPointF(c.v[0], c.v[1]), c.v[2], c.v[2]);
              if (c.kind == 2) {
                double span = c.v[4] - c.v[3];
                while (span < 0) span += 2 * M_PI;
                p.drawArc(QRectF(c.v[0] - c.v[2], c.v[1] - c.v[2], 2 * c.v[2], 2 * c.v[2]),
                          static_cast<int>(std::lround(c.v[3] * 180 / M_PI * 16)),
                          static_cast<int>(std::lround(span * 180 / M_PI * 16)));
              }
            }
            ++drawn;
            ASSERT_TRUE(ours == theirs) << "kind " << c.kind << " at " << c.v[0] << "," << c.v[1] << " size "
                                        << c.v[2] << " style " << style << " width " << width << " round " << round
                                        << " format " << format;
          }
        }
      }
    }
  }
  EXPECT_GT(drawn, 1000);
}

}  // namespace
}  // namespace qv
