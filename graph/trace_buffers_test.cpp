/*
 * Tests the graph set-up, the value-to-pixel mappings and the trace buffers, largely by working
 * each expected pixel out by hand from the box, the point count and the scale. A second group
 * checks that a whole trace placed in one pass lands exactly where placing each point alone puts
 * it, across awkward set-ups. The TracePicture fixture draws into a white 600 x 450 image through
 * a Canvas, sharing one PenState so the tests can read the pen a drawing leaves behind. The
 * colours are read back with the settings' own packing.
 */
#include "graph/trace_buffers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/canvas.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// Packs a pixel with red in the low byte, green next and blue above, so it compares directly with
// the settings' colour values.
std::int32_t PixelRgb(const QImage& img, int x, int y) {
  const QColor c = img.pixelColor(x, y);
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// SetupGraph leaves the box alone, so every test sets it here separately, before or after the
// set-up.
void SetBox(Graph& gr, int g, int left, int top, int right, int bottom) {
  GraphSetupRec& r = gr.GraphSetup[g];
  r.Left = left, r.Top = top, r.Right = right, r.Bottom = bottom;
}

// The second call switches to a time axis, so it writes only TStart/TStep (as floats) and must
// leave the first call's XStart/XStep untouched.
TEST(TraceBuffers, SetupGraphKeepsTheOtherAxisPair) {
  Graph gr;
  SetupGraph(gr, 1, kTrue, kTrue, 3e6, 29.97e6, -10, 10, 4, 101, "dB", kFalse, kFalse);
  SetupGraph(gr, 1, kFalse, kTrue, -5, 1.6667, 0, 0.25, 2, 101, "mU", kFalse, kTrue);
  const GraphSetupRec& r = gr.GraphSetup[1];
  EXPECT_EQ(r.XStart, 3e6);
  EXPECT_EQ(r.XStep, 29.97e6);
  EXPECT_EQ(r.TStart, -5.0f);
  EXPECT_EQ(r.TStep, 1.6667f);
  EXPECT_EQ(r.ScaleDiv, 0.25f);
  EXPECT_EQ(r.RefPos, 2);
  EXPECT_EQ(r.Units, "mU");
  EXPECT_EQ(r.IsActive, kFalse);
  EXPECT_EQ(r.TimeAxis, kTrue);
}

// With 101 points, dx = 500 / 100 = 5, so point 51 lies at 40 + 50 x 5 = 290. ky = (20 - 420) / (8
// x 10) = -5, and y = 420 - 5 x ((8 - refPos) x 10 + value); refPos 4 and value 0 give 420 - 200 =
// 220.
TEST(TraceBuffers, RectangularMappingPlacesAndClampsPoints) {
  // Box 40..540 across, 20..420 down (400 pixels, 50 per division).
  struct Case {
    int refPos, point;
    double value;
    int x, y;
  } cases[] = {
      {4, 1, 0, 40, 220},      // reference value at the middle line
      {0, 51, 0, 290, 20},     // ... at the top edge
      {8, 101, 0, 540, 420},   // ... at the bottom edge
      {4, 1, 10, 40, 170},     // one division higher
      {4, 1, 1000, 40, 20},    // 100 divisions above: clamped to Top
      {4, 1, -1000, 40, 420},  // 100 divisions below: clamped to Bottom
  };
  for (const Case& c : cases) {
    Graph gr;
    SetBox(gr, 2, 40, 20, 540, 420);
    // A fresh Graph for each case, so no record or cached scale carries over from the previous
    // case.
    SetupGraph(gr, 2, kTrue, kTrue, 0, 1, 0, 10, c.refPos, 101, "dB", kFalse, kFalse);
    std::int32_t x = -1, y = -1;
    ValueToPixelRect(gr, 2, c.point, c.value, x, y);
    EXPECT_EQ(x, c.x) << "refPos " << c.refPos << " point " << c.point << " value " << c.value;
    EXPECT_EQ(y, c.y) << "refPos " << c.refPos << " point " << c.point << " value " << c.value;
  }
}

TEST(TraceBuffers, RectangularMappingRoundsHalvesToEven) {
  // 1.25 pixels per unit: 100 - 52.5 = 47.5 and 100 - 47.5 = 52.5.
  Graph gr;
  SetBox(gr, 0, 0, 0, 100, 100);
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 10, 4, 101, "dB", kFalse, kFalse);
  std::int32_t x = 0, y = 0;
  // ky = -100 / 80 = -1.25 and refOffset = 40; value 2 gives 100 - 42 x 1.25 = 47.5, which rounds
  // to the even 48, and value -2 gives 52.5, which rounds to 52.
  ValueToPixelRect(gr, 0, 1, 2, x, y);
  EXPECT_EQ(y, 48);
  ValueToPixelRect(gr, 0, 1, -2, x, y);
  EXPECT_EQ(y, 52);
  ValueToPixelRect(gr, 0, 3, 0, x, y);  // 2 x 100/100 = 2.0 exactly
  EXPECT_EQ(x, 2);

  // Across and down, halves on both sides of odd and even pixels, and
  // values just off a half: 5 pixels across 10 points is 0.5 a point, and
  // 1.25 pixels a unit down.
  SetBox(gr, 0, 10, 0, 15, 100);
  // Eleven points over 5 pixels make dx = 0.5, so every even point falls on a half-pixel x.
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 10, 4, 11, "dB", kFalse, kFalse);
  struct Case {
    int point;
    double value;
    int x, y;
  } cases[] = {
      {2, 0.4, 10, 100 - 50},        // 10.5 -> 10; 50 - 0.5 = 49.5 -> 50
      {4, 1.2, 12, 50 - 2},          // 11.5 -> 12; 48.5 -> 48
      {6, -2.8, 12, 50 + 4},         // 12.5 -> 12; 53.5 -> 54
      {8, -0.4, 14, 50},             // 13.5 -> 14; 50.5 -> 50
      {2, 0.4 + 1e-9, 10, 49},       // just above a half in value: 49.49..
      {2, 0.4 - 1e-9, 10, 50},       // 49.50..01 -> 50
      {1, 0.8 + 1e-9, 10, 49},       // 48.99.. -> 49
  };
  for (const Case& c : cases) {
    ValueToPixelRect(gr, 0, c.point, c.value, x, y);
    EXPECT_EQ(x, c.x) << "point " << c.point;
    EXPECT_EQ(y, c.y) << "value " << c.value;
  }
}

// A value that is no number, or a graph without two points, must not reach
// an undefined pixel conversion or a division by zero.
TEST(TraceBuffers, DegenerateInputsStayInsideTheBox) {
  Graph gr;
  SetBox(gr, 0, 40, 20, 540, 420);
  // One point gives dx = 0, so x stays at Left whatever the point, with no division by NumPoints -
  // 1.
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 10, 4, 1, "dB", kFalse, kFalse);
  std::int32_t x = -1, y = -1;
  ValueToPixelRect(gr, 0, 1, 0, x, y);
  EXPECT_EQ(x, 40);
  EXPECT_EQ(y, 220);
  // A NaN y goes to PixelIn's fallback, Bottom; +infinity gives y = -infinity, which is limited to
  // Top.
  ValueToPixelRect(gr, 0, 1, std::nan(""), x, y);
  EXPECT_EQ(y, 420);
  ValueToPixelRect(gr, 0, 1, HUGE_VAL, x, y);
  EXPECT_EQ(y, 20);
  // The polar mapping does not check the Polar flag. The centre is (290, 220), a NaN re falls back
  // to cx, and -infinity for im pushes y to +infinity, which is limited to Bottom.
  ValueToPixelPolar(gr, 0, std::nan(""), -HUGE_VAL, x, y);
  EXPECT_EQ(x, 290);
  EXPECT_EQ(y, 420);
}

// Zero takes the positive sign through copysign. The limit then cancels out of y: ky = -80 / (8 x
// 1e-14) = -1e15 and refOffset = 4e-14, so y = 80 - 40 = 40 for either sign.
TEST(TraceBuffers, TinyScaleIsRaisedInTheRecordKeepingItsSign) {
  for (float tiny : {1e-20f, -1e-20f, 0.0f}) {
    Graph gr;
    SetBox(gr, 0, 0, 0, 100, 80);
    SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, tiny, 4, 11, "dB", kFalse, kFalse);
    std::int32_t x = 0, y = 0;
    ValueToPixelRect(gr, 0, 1, 0, x, y);
    EXPECT_EQ(gr.GraphSetup[0].ScaleDiv, tiny < 0 ? -1e-14f : 1e-14f) << tiny;
    EXPECT_EQ(y, 40) << tiny;
  }
}

// Box 100..300 by 50..250 gives h = 200 and the centre (200, 150); re = 1 moves h / 2 = 100 to the
// right.
TEST(TraceBuffers, PolarMappingUsesHalfTheHeightAsRadiusAndClamps) {
  struct Case {
    int left, top, right, bottom;
    double re, im;
    int x, y;
  } cases[] = {
      {100, 50, 300, 250, 0, 0, 200, 150},   // centre
      {100, 50, 300, 250, 1, 0, 300, 150},   // 1 on the right edge
      {100, 50, 300, 250, 0, 1, 200, 50},    // j at the top
      {100, 50, 300, 250, 2, 0, 300, 150},   // 2 clamped to Right
      {100, 50, 300, 250, 0, -2, 200, 250},  // -2j clamped to Bottom
      {0, 0, 400, 200, 1, 0, 300, 100},      // wide box: radius is h/2 across too
      {0, 0, 400, 200, -3, 0, 0, 100},       // clamped to Left
  };
  // The wide box shows the radius is h / 2 = 100 even across: re = 1 lands on 300, not on the
  // right edge at 400.
  for (const Case& c : cases) {
    Graph gr;
    SetBox(gr, 3, c.left, c.top, c.right, c.bottom);
    std::int32_t x = -1, y = -1;
    ValueToPixelPolar(gr, 3, c.re, c.im, x, y);
    EXPECT_EQ(x, c.x) << c.re << "," << c.im;
    EXPECT_EQ(y, c.y) << c.re << "," << c.im;
  }
}

TEST(TraceBuffers, StoreTracePointKeepsValueAndPixelOnly) {
  Graph gr;
  SetBox(gr, 0, 40, 20, 540, 420);
  SetBox(gr, 1, 100, 50, 300, 250);
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 10, 4, 101, "dB", kFalse, kFalse);
  SetupGraph(gr, 1, kFalse, kTrue, 0, 1, 0, 1, 5, 101, "U", kTrue, kFalse);
  // Rectangular graph 0 at refPos 4: value 10 is one division up, so y = 220 - 50 = 170, and x =
  // 40 + 50 x 5 = 290.
  StoreTracePoint(gr, 51, 0, kMemorySlot, 10, 0.5);
  StoreTracePoint(gr, 7, 1, kDataSlot, 0, 1);
  const TraceRec& rect = gr.TraceBuf(0, kMemorySlot);
  EXPECT_EQ(rect.V1[51], 10);
  EXPECT_EQ(rect.V2[51], 0.5);
  EXPECT_EQ(rect.PX[51], 290);
  EXPECT_EQ(rect.PY[51], 170);
  // Storing a point must not touch the buffer's count or visibility; these are still the record's
  // initial values.
  EXPECT_EQ(rect.NumPoints, 0);
  EXPECT_EQ(rect.Visible, kFalse);
  const TraceRec& polar = gr.TraceBuf(1, kDataSlot);
  EXPECT_EQ(polar.PX[7], 200);
  EXPECT_EQ(polar.PY[7], 50);
}

// Each test gets graph 0 with the 40..540 by 20..420 box at 10 per division, and pens taken from
// the default colours.
class TracePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaultColours(state->settings);
    image.fill(Qt::white);
    SetBox(gr, 0, 40, 20, 540, 420);
    SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 10, 4, 101, "dB", kFalse, kFalse);
    InitTraceStyles(gr, state->settings);
  }
  std::unique_ptr<State> state = std::make_unique<State>();
  Graph gr;
  QImage image{600, 450, QImage::Format_RGB32};
  PenState pen;
};

TEST_F(TracePicture, PlotTraceWithoutDataDrawsTheReferenceLine) {
  // A stale value that PlotTrace without data must overwrite with RefValue (0 here).
  gr.TraceBuf(0, kDataSlot).V1[30] = 25;  // left from an earlier set-up
  {
    Canvas dc(image, pen);
    PlotTrace(gr, dc, 0, kDataSlot, 101, kFalse);
  }
  const TraceRec& t = gr.TraceBuf(0, kDataSlot);
  EXPECT_EQ(t.Visible, kTrue);
  EXPECT_EQ(t.NumPoints, 101);
  EXPECT_EQ(gr.PlotPointCount, 101.0f);
  EXPECT_EQ(t.V1[30], 0);
  const std::int32_t data = state->settings.ColourDataTrace;
  // All 101 points sit on y = 220, so the polyline is a flat one-pixel line; the rows just above
  // and below stay free of the data colour.
  for (int x : {40, 200, 530}) EXPECT_EQ(PixelRgb(image, x, 220), data) << x;
  EXPECT_NE(PixelRgb(image, 200, 219), data);
  EXPECT_NE(PixelRgb(image, 200, 221), data);
  EXPECT_EQ(pen.ForeColor, data);
}

// Without data, both V1 and V2 are reset to nought, so the stale 0.7 - 0.2j is dropped and every
// point lands on the centre.
TEST_F(TracePicture, PlotTraceOnSmithGraphPutsAllPointsInTheCentre) {
  SetBox(gr, 1, 100, 50, 300, 250);
  SetupGraph(gr, 1, kTrue, kTrue, 0, 1, 0, 1, 5, 11, "U", kTrue, kFalse);
  gr.TraceBuf(1, kMemorySlot).V1[3] = 0.7;
  gr.TraceBuf(1, kMemorySlot).V2[3] = -0.2;
  Canvas dc(image, pen);
  PlotTrace(gr, dc, 1, kMemorySlot, 11, kFalse);
  const TraceRec& t = gr.TraceBuf(1, kMemorySlot);
  for (int i = 1; i <= 11; ++i) {
    EXPECT_EQ(t.PX[i], 200) << i;
    EXPECT_EQ(t.PY[i], 150) << i;
  }
}

TEST_F(TracePicture, PlotTraceWithDataMapsStoredValuesOnTheNewSetUp) {
  for (int i = 1; i <= 101; ++i) StoreTracePoint(gr, i, 0, kDataSlot, 10, 0);
  // Halving ScaleDiv changes the inputs ScaleOf caches, so ky becomes -400 / 40 = -10. Value 10
  // then gives 420 - (20 + 10) x 10 = 120.
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 0, 5, 4, 101, "dB", kFalse, kFalse);  // scale halved
  Canvas dc(image, pen);
  PlotTrace(gr, dc, 0, kDataSlot, 101, kTrue);
  EXPECT_EQ(gr.TraceBuf(0, kDataSlot).PY[1], 120);  // two divisions above the middle
  EXPECT_EQ(gr.TraceBuf(0, kDataSlot).V1[1], 10);
}

// A whole trace is placed in one pass; every point must land where placing
// it alone puts it, whatever the set-up and the values (edges, halves, no
// number, values far outside), and the pass draws nothing.
TEST_F(TracePicture, WholeTracesLandWherePointsPlacedOneByOneDo) {
  // The huge boxes push the coordinates past 1e9, so PlaceAll falls back to placing point by
  // point. The others take the batched path, including a NaN, infinities and exact halves among
  // the first eight values.
  struct SetUp {
    int left, top, right, bottom;
    double refValue, scaleDiv;
    int refPos, points;
    bool polar;
  } setups[] = {
      {40, 20, 540, 420, 0, 10, 4, 101, false},
      {13, 7, 990, 333, -37.5, 0.3, 1, 1024, false},
      {0, 0, 100, 80, 2, 1e-20, 8, 11, false},
      {5, 5, 6, 6, 0, -3, 0, 2, false},
      {0, 0, 500, 400, 1, 0.5, 5, 1, false},
      {100, 50, 300, 250, 0, 1, 5, 401, true},
      {17, 3, 618, 391, 0, 1, 5, 1024, true},
      // Upside down, and beyond any picture (the bounds of the pixel type).
      {40, 420, 540, 20, 0, 10, 4, 101, false},
      {300, 250, 100, 50, 0, 1, 5, 101, true},
      {-2000000000, -1500000000, 2000000000, 1500000000, 3, 0.25, 2, 1024, false},
      {-2000000000, 1000000, 2000000000, 1000100, 0, 1, 5, 1023, false},
      {-2000000000, -1500000000, 2000000000, 1500000000, 0, 1, 5, 1024, true},
  };
  // A fixed seed keeps the values, and any reported failing point, the same from run to run.
  std::mt19937 rng(16);
  std::uniform_real_distribution<double> near(-1.5, 1.5);
  const double odd[] = {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300, -1e-300, 0.5, 2.5, -0.5};
  for (const SetUp& c : setups) {
    // Both Graphs use graph index 2, and ScaleOf's cache is keyed by index alone. Comparing them
    // relies on the cache checking its inputs against each record in turn.
    Graph alone, whole;
    for (Graph* gr : {&alone, &whole}) {
      SetBox(*gr, 2, c.left, c.top, c.right, c.bottom);
      SetupGraph(*gr, 2, kTrue, kTrue, 0, 1, c.refValue, c.scaleDiv, c.refPos, c.points, "dB",
                 ToFlag(c.polar), kFalse);
    }
    TraceRec& t = whole.TraceBuf(2, kMemorySlot);
    for (int i = 1; i <= c.points; ++i) {
      // Values spread over 1.5 times the full height (or radius) on each side of the reference, so
      // many land outside the box and are limited.
      const double span = c.polar ? 1 : 8 * c.scaleDiv;
      t.V1[i] = i <= 8 ? odd[i - 1] : c.refValue + near(rng) * span;
      t.V2[i] = i <= 8 ? odd[8 - i] : near(rng);
    }
    // PlaceTrace is given no canvas, so the image must come out unchanged.
    const QImage before = image.copy();
    PlaceTrace(whole, 2, kMemorySlot, c.points, kTrue);
    EXPECT_EQ(t.NumPoints, c.points);
    EXPECT_EQ(t.Visible, kTrue);
    for (int i = 1; i <= c.points; ++i) {
      std::int32_t x = 0, y = 0;
      if (c.polar) {
        ValueToPixelPolar(alone, 2, t.V1[i], t.V2[i], x, y);
      } else {
        ValueToPixelRect(alone, 2, i, t.V1[i], x, y);
      }
      ASSERT_EQ(t.PX[i], x) << c.left << "," << c.top << " point " << i << " value " << t.V1[i];
      ASSERT_EQ(t.PY[i], y) << c.left << "," << c.top << " point " << i << " value " << t.V1[i];
    }
    // The tiny ScaleDiv is raised in the record on both paths, so both records must end up with
    // the same value.
    EXPECT_EQ(whole.GraphSetup[2].ScaleDiv, alone.GraphSetup[2].ScaleDiv);
    EXPECT_EQ(image, before);

    // Handing over a whole converted trace stores what storing each point does.
    Graph one = alone, all = alone;
    // Stale sevens in V2 check that StoreTracePoints without ims writes nought, as storing each
    // point with im 0 does.
    for (Graph* gr : {&one, &all}) gr->TraceBuf(2, kDataSlot).V2.Fill(7);  // left from before: nought now
    std::vector<double> values(static_cast<size_t>(c.points) + 1), ims(values.size());
    for (int i = 1; i <= c.points; ++i) values[static_cast<size_t>(i)] = t.V1[i], ims[static_cast<size_t>(i)] = t.V2[i];
    for (int i = 1; i <= c.points; ++i) {
      StoreTracePoint(one, i, 2, kDataSlot, values[static_cast<size_t>(i)], c.polar ? ims[static_cast<size_t>(i)] : 0);
    }
    StoreTracePoints(all, c.points, 2, kDataSlot, values.data(), c.polar ? ims.data() : nullptr);
    const TraceRec &a = one.TraceBuf(2, kDataSlot), &b = all.TraceBuf(2, kDataSlot);
    for (int i = 1; i <= c.points; ++i) {
      ASSERT_EQ(b.PX[i], a.PX[i]) << c.left << "," << c.top << " point " << i;
      ASSERT_EQ(b.PY[i], a.PY[i]) << c.left << "," << c.top << " point " << i;
      // NaN values are stored as they are, and NaN never equals itself, so two NaNs count as the
      // same.
      const auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
      ASSERT_TRUE(same(b.V1[i], a.V1[i]) && same(b.V2[i], a.V2[i])) << "point " << i;
    }
  }
  // Without data the points are reset first, as PlotTrace does.
  Graph gr;
  SetBox(gr, 0, 40, 20, 540, 420);
  SetupGraph(gr, 0, kTrue, kTrue, 0, 1, 7, 10, 4, 101, "dB", kFalse, kFalse);
  gr.TraceBuf(0, kUpperLimitSlot).V1[9] = 55;
  PlaceTrace(gr, 0, kUpperLimitSlot, 101, kFalse);
  // The stale 55 is reset to RefValue 7, which sits on the reference line at refPos 4, that is y =
  // 220.
  EXPECT_EQ(gr.TraceBuf(0, kUpperLimitSlot).V1[9], 7);
  EXPECT_EQ(gr.TraceBuf(0, kUpperLimitSlot).PY[9], 220);
  // A count beyond the buffers fails as it did point by point.
  EXPECT_THROW(PlaceTrace(gr, 0, kUpperLimitSlot, kMaxPoints + 1, kFalse), SubscriptError);
}

// Each buffer is filled directly with a flat line of cached pixels at x 110..210, so the test
// checks replay without any mapping.
TEST_F(TracePicture, RedrawTracesReplaysOnlyVisibleSecondaryTracesOfDisplayedGraphs) {
  // Flat cached lines at distinct heights for each case.
  auto fill = [&](int g, int s, int y) {
    TraceRec& t = gr.TraceBuf(g, s);
    t.NumPoints = 11;
    t.Visible = kTrue;
    for (int i = 1; i <= 11; ++i) t.PX[i] = 100 + 10 * i, t.PY[i] = y;
  };
  // Graph 1 is set up as not displayed, so its visible memory buffer must not be replayed.
  SetupGraph(gr, 1, kFalse, kFalse, 0, 1, 0, 1, 5, 11, "dB", kFalse, kFalse);
  fill(0, kDataSlot, 100);        // data: not replayed here
  fill(0, kMemorySlot, 120);      // drawn
  fill(0, kUpperLimitSlot, 140);  // drawn
  fill(0, kLowerLimitSlot, 160);
  HideTrace(gr, 0, kLowerLimitSlot);  // hidden
  fill(1, kMemorySlot, 180);          // graph not displayed
  {
    Canvas dc(image, pen);
    RedrawTraces(gr, dc);
  }
  const Settings& set = state->settings;
  // The data buffer is visible but lies outside the memory-to-lower-limit range the replay covers,
  // so row 100 stays white.
  EXPECT_EQ(PixelRgb(image, 150, 100), 0xFFFFFF);
  EXPECT_EQ(PixelRgb(image, 150, 120), set.ColourMemoryTrace);
  EXPECT_EQ(PixelRgb(image, 150, 140), set.ColourLimit);
  EXPECT_EQ(PixelRgb(image, 150, 160), 0xFFFFFF);
  EXPECT_EQ(PixelRgb(image, 150, 180), 0xFFFFFF);
  // After replaying, RedrawTraces sets the pen from graph 0's data buffer.
  EXPECT_EQ(pen.ForeColor, set.ColourDataTrace);  // the data pen is left set
}

// Slot 0 takes the data colour, slot 1 the memory colour and the rest the limit colour. The
// earlier width 4 and style 2 must be overwritten.
TEST_F(TracePicture, InitTraceStylesSetsEveryPen) {
  Settings set;
  set.ColourDataTrace = 1, set.ColourMemoryTrace = 2, set.ColourLimit = 3, set.ColourGrid = 4, set.ColourOutline = 5;
  gr.TraceBuf(3, 2).DrawWidth = 4;
  gr.TraceBuf(3, 2).DrawStyle = 2;
  InitTraceStyles(gr, set);
  for (int g = 0; g <= 3; ++g) {
    for (int s = 0; s <= 3; ++s) {
      EXPECT_EQ(gr.TraceBuf(g, s).Color, s == 0 ? 1 : s == 1 ? 2 : 3);
      EXPECT_EQ(gr.TraceBuf(g, s).DrawWidth, 1);
      EXPECT_EQ(gr.TraceBuf(g, s).DrawStyle, 0);
    }
  }
  EXPECT_EQ(gr.GridPen.Color, 4);
  // Initialised as {colour, 2, 1}, so the second field is the style and the third the width.
  EXPECT_EQ(gr.GridPen.DrawStyle, 2);
  EXPECT_EQ(gr.FramePen.Color, 5);
  EXPECT_EQ(gr.FramePen.DrawStyle, 0);
  EXPECT_EQ(gr.FramePen.DrawWidth, 1);
}

TEST(ClearGraphArea, KeepCommitsAndOtherwiseFillsWithTheBackground) {
  testing::EnsureQtApp();
  auto state = std::make_unique<State>();
  ProgramForms forms(*state);
  state->settings.ColourBackground = 0x203040;
  PictureBox& pic = *forms.form1().PicGraph;
  pic.Image() = QImage(200, 100, QImage::Format_RGB32);
  pic.Image().fill(Qt::white);
  pic.Image().setPixelColor(10, 10, Qt::red);
  pic.Pen().ForeColor = 0x00FF00;

  // With keep true nothing is filled: the red pixel survives, and the image is committed as the
  // picture.
  ClearGraphArea(forms, kTrue);
  EXPECT_EQ(pic.Picture(), pic.Image());
  EXPECT_EQ(pic.Image().pixelColor(10, 10), QColor(Qt::red));

  // Without keep, the whole picture, corners included, takes the background before being
  // committed. The pen's foreground is restored afterwards.
  ClearGraphArea(forms, kFalse);
  for (auto [x, y] : {std::pair{0, 0}, {10, 10}, {199, 99}, {199, 0}, {0, 99}}) {
    EXPECT_EQ(PixelRgb(pic.Image(), x, y), 0x203040) << x << "," << y;
  }
  EXPECT_EQ(pic.Picture(), pic.Image());
  EXPECT_EQ(pic.Pen().ForeColor, 0x00FF00);
}

}  // namespace
}  // namespace qv
