/*
 * Checks the marker layer with gtest on Qt images, comparing record fields, readout texts and
 * pixels against worked values. The fixture sets up only graph 0, with default colours, a
 * 101-point plan and a flat plotted data trace. Two tests draw each pass straight, then again
 * through a recording canvas whose items are painted afterwards, and require the same pixels, pen
 * and record state. Colours are compared as integers with red in the low byte.
 */
#include "graph/marker_layer.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <memory>
#include <vector>

#include "graph/graph_records.h"
#include "graph/marker_readouts.h"
#include "graph/trace_buffers.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/canvas.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

// Packs a pixel as red | green << 8 | blue << 16, the order of the program's colour values, so
// 0x0000FF is red, the gamma glyph's colour.
std::int32_t PixelRgb(const QImage& img, int x, int y) {
  const QColor c = img.pixelColor(x, y);
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

int CountColour(const QImage& img, std::int32_t rgb) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += PixelRgb(img, x, y) == rgb;
  return n;
}

class MarkerLayer : public ::testing::Test {
 protected:
  // The Qt application must exist before any image, font or canvas work below.
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaultColours(state->settings);
    state->settings.NumPoints = 101;
    state->settings.SystemZ0 = 50;
    state->display.ChannelLayout = "all";
    // Every channel measures S11, so the panel header reads "Graph 1 S11" until a step changes it.
    for (int c = 1; c <= 4; ++c) state->display.Channels[c].Param = "S11";
    image.fill(Qt::white);
    Graph& gr = forms.graph();
    InitTraceStyles(gr, state->settings);
    // Graph 0: box 40..540 x 100..420, flat data trace at the middle line (260),
    // displayed but not the active graph (no readouts).
    GraphSetupRec& r = gr.GraphSetup[0];
    r.Left = 40, r.Top = 100, r.Right = 540, r.Bottom = 420;
    // Graphs 1 to 3 keep their record defaults: not displayed and not active.
    SetupGraph(gr, 0, kFalse, kTrue, 3e6, 29.97e6, 0, 10, 4, 101, "dB", kFalse, kFalse);
    Canvas dc(image, pen);
    // Plotting fills the PX/PY cache that the draw tests replay.
    PlotTrace(gr, dc, 0, kDataSlot, 101, kFalse);
  }
  QImage Blank() const {
    QImage img(600, 450, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
  }
  double LabelHeight() {
    QImage img = Blank();
    Canvas dc(img, pen);
    // The height of a one-digit label with the fixture's pen, the th that DrawMarkerSymbol works
    // in.
    return dc.TextHeight(" 1");
  }
  // Members are built in declaration order, so the State exists before ProgramForms takes a
  // reference to it.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  QImage image{600, 450, QImage::Format_RGB32};
  PenState pen;
};

TEST_F(MarkerLayer, UpdateMarkerResolvesKeptAndUnplacedPoints) {
  Graph& gr = forms.graph();
  // Fills graph 1 up to index 1024, which covers point 513 of the 1024-point case. Each value
  // encodes its index, so every check shows which point was read; slot 1 gets only V1, so memory
  // cases are checked on Re alone.
  for (int i = 0; i <= 1024; ++i) {
    gr.TraceBuf(1, 0).V1[i] = i, gr.TraceBuf(1, 0).V2[i] = -i;
    gr.TraceBuf(1, 0).PX[i] = 1000 + i, gr.TraceBuf(1, 0).PY[i] = 2000 + i;
    gr.TraceBuf(1, 1).V1[i] = 10000 + i;
  }
  struct Case {
    int numPoints, recordPoint, recordSlot, slot, point, wantPoint, wantSlot;
  } cases[] = {
      {1024, 0, 0, 0, 0, 513, 0},    // point 0 is the middle point
      {101, 7, 0, 0, 0, 51, 0},      // ... also when the marker had a point
      {51, 0, 0, 0, -1, 26, 0},      // kept but never placed
      {101, 300, 0, 0, -1, 51, 0},   // kept but beyond the sweep
      {101, 40, 1, -1, -1, 40, 1},   // both kept
      {101, 40, 1, 0, 7, 7, 0},      // given
  };
  // Traced: a given 0 is always the middle, 51 of 101, even when the record held 7. A kept 0
  // becomes 26 of 51, and a kept 300 becomes 51 of 101. A kept 40 on slot 1 stays and reads V1 =
  // 10040. A given point 7 and slot 0 override the record.
  for (const Case& c : cases) {
    state->settings.NumPoints = static_cast<std::int16_t>(c.numPoints);
    GraphMarkerRec& r = gr.GraphMarkers(1, 2);
    r.Point = static_cast<std::int16_t>(c.recordPoint);
    r.Slot = static_cast<std::int16_t>(c.recordSlot);
    // Marker index 2 in state 2, so Number must be 3 and State 2 in every case.
    UpdateMarker(forms, 1, c.slot, c.point, 2, 2);
    EXPECT_EQ(r.Point, c.wantPoint) << c.numPoints << " " << c.recordPoint << " " << c.point;
    EXPECT_EQ(r.Slot, c.wantSlot);
    EXPECT_EQ(r.Number, 3);
    EXPECT_EQ(r.State, 2);
    if (c.wantSlot == 0) {
      EXPECT_EQ(r.PixelX, 1000 + c.wantPoint);
      EXPECT_EQ(r.PixelY, 2000 + c.wantPoint);
      EXPECT_EQ(r.Re, c.wantPoint);
      EXPECT_EQ(r.Im, -c.wantPoint);
    } else {
      EXPECT_EQ(r.Re, 10000 + c.wantPoint);
    }
  }
}

TEST(MarkerReadouts, TextsOfSmithRectangularAndTimeGraphs) {
  GraphSetupRec smith;
  smith.Polar = kTrue;
  smith.XStart = 3e6, smith.XStep = 29.97e6;
  GraphSetupRec rect = smith;
  rect.Polar = kFalse;
  GraphSetupRec td = rect;
  td.TimeAxis = kTrue;
  td.TStart = -5, td.TStep = 0.5f;
  auto marker = [](int point, double re, double im) {
    GraphMarkerRec r;
    r.Point = static_cast<std::int16_t>(point);
    r.Re = re, r.Im = im;
    return r;
  };
  struct Case {
    const GraphSetupRec* g;
    GraphMarkerRec r;
    const char *x, *first, *second;
  } cases[] = {
      {&smith, marker(1, 0, 0), "3.0000", "50.000", "0.000"},
      {&smith, marker(11, 0.2, 0), "302.7000", "75.000", "0.000"},
      {&smith, marker(1, 0, 1), "3.0000", "0.000", "50.000"},
      {&rect, marker(101, -20.5, 0.3), "3000.0000", "-20.500", "0.000"},
      {&td, marker(3, 1.25, 0), "-4.0000", "1.250", "0.000"},
  };
  // Worked: point 11 is 3e6 + 10 × 29.97e6 Hz = 302.7 MHz, and Γ 0.2 gives 75 Ω. Point 101 on the
  // rectangular graph is 3000 MHz, and its Im is ignored. Point 3 on the time graph is −5 + 2 ×
  // 0.5 = −4 ns.
  for (const Case& c : cases) {
    const ReadoutTexts t = MarkerReadoutTexts(*c.g, c.r, 50);
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.first, c.first) << c.x;
    EXPECT_EQ(t.second, c.second) << c.x;
  }
  // Delta: active minus reference, on both kinds of graph.
  const ReadoutTexts dr = DeltaReadoutTexts(rect, marker(1, -4, 0), marker(11, 2, 0), 50);
  // Point 11 less point 1 is ten steps, 299.7 MHz; the value is 2 − (−4) = 6.
  EXPECT_EQ(dr.x, "299.7000");
  EXPECT_EQ(dr.first, "6.000");
  // At the same point, Γ 0 is 50 + j0 Ω and Γ j is 0 + j50 Ω, so R falls by 50 and X rises by 50.
  const ReadoutTexts ds = DeltaReadoutTexts(smith, marker(1, 0, 0), marker(1, 0, 1), 50);
  EXPECT_EQ(ds.x, "0.0000");
  EXPECT_EQ(ds.first, "-50.000");
  EXPECT_EQ(ds.second, "50.000");
}

TEST_F(MarkerLayer, SymbolGoesBelowThePointWhenThereIsNoRoomAbove) {
  Graph& gr = forms.graph();
  const double th = LabelHeight();
  const int top = gr.GraphSetup[0].Top;
  // Room for two label heights but not for two and a half.
  const int tight = top + static_cast<int>(std::floor(2.25 * th));
  // At tight, y − 2th = Top + floor(2.25th) − 2th stays above Top, so states 1 and 2 go above; y −
  // 2.5th falls below Top, so states 3 and 4 go below. At Top + 5 every state goes below.
  struct Case {
    int state, y;
    bool above;
    double labelFactor;
  } cases[] = {
      {1, 300, true, -1.4},  {1, top + 5, false, 1.5}, {1, tight, true, -1.4},
      {2, 300, true, -1.3},  {2, top + 5, false, 1.3}, {3, tight, false, 1.4},
      {3, 300, true, -1.3},  {4, tight, false, 1.4},   {4, 300, true, -1.3},
  };
  for (const Case& c : cases) {
    TraceRec& t = gr.TraceBuf(0, kDataSlot);
    // For states 1 to 3 the symbol takes its pixel from trace point 20, so that point is placed at
    // (200, y) as well.
    t.PX[20] = 200, t.PY[20] = c.y;
    GraphMarkerRec& r = gr.GraphMarkers(0, 0);
    r.State = static_cast<std::int16_t>(c.state), r.Slot = 0, r.Point = 20, r.Number = 1;
    r.PixelX = 200, r.PixelY = c.y;  // a fixed reference (4) keeps these
    QImage img = Blank();
    {
      Canvas dc(img, pen);
      DrawMarkerSymbol(forms, dc, 0, 0);
    }
    // nearbyint matches the drawing's rounding of y + factor × th, and the factor's sign shows the
    // branch taken.
    EXPECT_EQ(r.LabelY, static_cast<int>(std::nearbyint(c.y + c.labelFactor * th))) << c.state << " at " << c.y;
    // The stem leaves the point upwards or downwards in the trace colour.
    const int stemY = c.above ? c.y - 2 : c.y + 2;
    // Two pixels from the point must be trace colour on the stem's side and white on the other,
    // which shows the direction the symbol went.
    EXPECT_EQ(PixelRgb(img, 200, stemY), state->settings.ColourDataTrace) << c.state << " at " << c.y;
    EXPECT_EQ(PixelRgb(img, 200, c.above ? c.y + 2 : c.y - 2), 0xFFFFFF) << c.state << " at " << c.y;
  }
}

// Draws recorded items as the live layer does.
void PaintAll(QImage& img, const std::vector<CanvasItem>& items) {
  // Qt sizes text by a paint device's resolution, so the replay image gets kCanvasDotsPerMeter
  // before the items are painted.
  img.setDotsPerMeterX(kCanvasDotsPerMeter);
  img.setDotsPerMeterY(kCanvasDotsPerMeter);
  QPainter p(&img);
  for (const CanvasItem& item : items) Canvas::Paint(p, item);
}

// The live layer records a pass and draws it later: after each change
// below, the recorded symbol must draw exactly the pixels, and leave the
// label place and pen, that drawing it straight gives.
TEST_F(MarkerLayer, ARecordedSymbolDrawsAsDrawnStraight) {
  Graph& gr = forms.graph();
  TraceRec& t = gr.TraceBuf(0, kDataSlot);
  for (int i = 0; i <= 100; ++i) t.PX[i] = 40 + 5 * i, t.PY[i] = 300;
  GraphMarkerRec& r = gr.GraphMarkers(0, 2);
  // Marker index 2 (Number 3) is shown at point 40 of a flat line at y 300.
  r.State = 1, r.Slot = kDataSlot, r.Point = 40, r.Number = 3;
  struct Step {
    const char* what;
    void (*change)(Graph&, PenState&);
  };
  // The changes accumulate: each step starts from what the previous step left, across record,
  // trace, graph and pen font.
  const Step steps[] = {
      {"first", [](Graph&, PenState&) {}},
      {"same again", [](Graph&, PenState&) {}},
      {"the point moves", [](Graph& g, PenState&) { g.TraceBuf(0, kDataSlot).PY[40] = 250; }},
      {"the marker moves", [](Graph& g, PenState&) { g.GraphMarkers(0, 2).Point = 41; }},
      {"the state changes", [](Graph& g, PenState&) { g.GraphMarkers(0, 2).State = 2; }},
      {"delta reference", [](Graph& g, PenState&) { g.GraphMarkers(0, 2).State = 3; }},
      {"the number changes", [](Graph& g, PenState&) { g.GraphMarkers(0, 2).Number = 4; }},
      {"the trace colour changes", [](Graph& g, PenState&) { g.TraceBuf(0, kDataSlot).Color = 0x00FF00; }},
      {"the trace style changes", [](Graph& g, PenState&) { g.TraceBuf(0, kDataSlot).DrawStyle = 2; }},
      {"the graph top comes close", [](Graph& g, PenState&) { g.GraphSetup[0].Top = 290; }},
      {"the font grows", [](Graph&, PenState& p) { p.FontSize = 14; }},
      {"the font turns bold", [](Graph&, PenState& p) { p.FontBold = true; }},
      {"a fixed reference keeps its place", [](Graph& g, PenState&) {
         // In state 4 neither pass reads the trace, so moving point 41 must not move the symbol.
         g.GraphMarkers(0, 2).State = 4;
         g.TraceBuf(0, kDataSlot).PY[41] = 200;
       }},
  };
  std::vector<CanvasItem> ops;
  for (const Step& s : steps) {
    s.change(gr, pen);
    // A line on from where the symbol left the pen: it starts in the same
    // place only if recording moves the pen as drawing does.
    const QPoint onTo(5, 5);
    // Straight onto an image, which keeps nothing.
    QImage straight = Blank();
    // Each pass gets its own copy of the pen, so the two end states can be compared.
    PenState straightPen = pen;
    {
      Canvas dc(straight, straightPen);
      DrawMarkerSymbol(forms, dc, 0, 2);
      dc.LineTo(onTo.x(), onTo.y());
    }
    // The straight pass's label place is kept and the field spoiled to −1, so the recording pass
    // must store it again.
    const std::int32_t straightLabel = r.LabelY;
    r.LabelY = -1;
    // Recorded, then drawn.
    ops.clear();
    QImage replayed = Blank();
    PenState recordPen = pen;
    {
      Canvas rec(replayed, recordPen, &ops);
      DrawMarkerSymbol(forms, rec, 0, 2);
      rec.LineTo(onTo.x(), onTo.y());
    }
    EXPECT_EQ(r.LabelY, straightLabel) << s.what;
    EXPECT_EQ(recordPen.ForeColor, straightPen.ForeColor) << s.what;
    PaintAll(replayed, ops);
    ASSERT_FALSE(ops.empty()) << s.what;
    // The last recorded item must end at onTo; the image comparison then shows that its line
    // started where the straight pass's line did.
    EXPECT_EQ(ops.back().points.back(), onTo) << s.what;
    EXPECT_TRUE(replayed == straight) << s.what;
  }
}

// The same for the marker panel of the active graph and the failure mark of
// the limit test: after each change below, a recording pass of the whole
// layer must draw the pixels, and leave the pen and work box, that drawing
// it straight gives.
TEST_F(MarkerLayer, ARecordedPanelAndFailureMarkDrawAsDrawnStraight) {
  Graph& gr = forms.graph();
  // The picture starts at the test images' size; a later step enlarges it to 640 × 480.
  forms.form1().PicGraph->Image() = Blank();
  GraphSetupRec& g = gr.GraphSetup[0];
  g.IsActive = kTrue;
  TraceRec& t = gr.TraceBuf(0, kDataSlot);
  // Values change along the trace, so each marker point reads a different Re and Im, and a
  // different impedance on a Smith graph.
  for (int i = 0; i <= 100; ++i) t.PX[i] = 40 + 5 * i, t.PY[i] = 300, t.V1[i] = -0.01 * i, t.V2[i] = 0.002 * i;
  const auto place = [&gr](int m, int state, int point) {
    GraphMarkerRec& r = gr.GraphMarkers(0, m);
    r.State = static_cast<std::int16_t>(state), r.Slot = kDataSlot, r.Point = static_cast<std::int16_t>(point);
    r.Number = static_cast<std::int16_t>(m + 1);
  };
  place(0, 2, 20);
  place(1, 1, 60);
  Display& d = state->display;
  // Channel 1 fails at point 30, so the gamma glyph goes on graph 0's data trace.
  d.LimitsEnabled = d.LimitAlarm = d.LimitResult.Failed = d.LimitResult.ChanFail[1] = kTrue;
  d.LimitResult.FailPoint[1] = 30;
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  Settings& s = state->settings;
  const Step steps[] = {
      {"first", [] {}},
      {"same again", [] {}},
      {"a marker's value changes", [&] { t.V1[60] = -3.25; }},
      {"a marker moves", [&] { gr.GraphMarkers(0, 1).Point = 61; }},
      {"a reference comes", [&] { place(2, 3, 80); }},
      {"the reference's value changes", [&] { t.V1[80] = 1.5; }},
      {"the reference goes", [&] { gr.GraphMarkers(0, 2).State = 0; }},
      {"the graph turns to a Smith chart", [&] { g.Polar = kTrue; }},
      {"the system impedance changes", [&] { s.SystemZ0 = 75; }},
      {"back to a rectangular graph", [&] { g.Polar = kFalse; }},
      {"the units change", [&] { g.Units = "deg"; }},
      {"a time axis", [&] { g.TimeAxis = kTrue, g.TStart = -2, g.TStep = 0.25f; }},
      {"the parameter changes", [&] { state->display.Channels[1].Param = "S21"; }},
      {"the reference plane moves", [&] { s.RefPlaneLength = 0.0125f; }},
      {"the text colour changes", [&] { s.ColourText = 0x0000C0; }},
      {"the screen scale changes", [&] { s.ScreenScaleY = 1.25f; }},
      {"the picture grows", [&] { forms.form1().PicGraph->Image() = QImage(640, 480, QImage::Format_RGB32); }},
      {"the trace colour changes", [&] { t.Color = 0x00A000; }},
      {"the trace style changes", [&] { t.DrawStyle = 2; }},
      {"the test fails at another point", [&] { d.LimitResult.FailPoint[1] = 35; }},
      {"that point moves", [&] { t.PY[35] = 200; }},
      {"the font turns bold", [&] { pen.FontBold = true; }},
  };
  for (const Step& step : steps) {
    step.change();
    QImage straight = Blank();
    PenState straightPen = pen;
    {
      Canvas dc(straight, straightPen);
      DrawAllMarkers(forms, dc);
    }
    // The work box is cleared between passes, so the recording pass must set Right and Bottom
    // itself to match.
    const BoxRec straightBox = gr.PlotBox;
    gr.PlotBox = BoxRec{};
    std::vector<CanvasItem> ops;
    QImage replayed = Blank();
    PenState recordPen = pen;
    {
      Canvas rec(replayed, recordPen, &ops);
      DrawAllMarkers(forms, rec);
    }
    PaintAll(replayed, ops);
    EXPECT_TRUE(replayed == straight) << step.what;
    EXPECT_EQ(recordPen.ForeColor, straightPen.ForeColor) << step.what;
    EXPECT_EQ(recordPen.FontSize, straightPen.FontSize) << step.what;
    EXPECT_EQ(gr.PlotBox.Right, straightBox.Right) << step.what;
    EXPECT_EQ(gr.PlotBox.Bottom, straightBox.Bottom) << step.what;
  }
}

TEST_F(MarkerLayer, FixedReferenceKeepsItsValuesWhileTheTraceMoves) {
  Graph& gr = forms.graph();
  TraceRec& t = gr.TraceBuf(0, kDataSlot);
  t.V1[30] = -3, t.PY[30] = 250;
  GraphMarkerRec& r = gr.GraphMarkers(0, 1);
  // A fixed reference whose values differ from trace point 30 (Re −3, y 250).
  r.State = 4, r.Point = 30, r.Re = -7, r.PixelY = 240;
  QImage img = Blank();
  Canvas dc(img, pen);
  DrawMarkerSymbol(forms, dc, 0, 1);
  EXPECT_EQ(r.Re, -7);
  EXPECT_EQ(r.PixelY, 240);
  // As a delta reference, the next draw copies the trace values in.
  r.State = 3;
  DrawMarkerSymbol(forms, dc, 0, 1);
  EXPECT_EQ(r.Re, -3);
  EXPECT_EQ(r.PixelY, 250);
}

TEST_F(MarkerLayer, SweepTickShowsWhileTheSweepIsIncomplete) {
  // With the 12-term calibration on, SweepTick uses PointsDoneAll whatever the parameter.
  state->cal.Cal12TermOn = kTrue;
  const TraceRec& t = forms.graph().TraceBuf(0, kDataSlot);
  // 50 of 101 points is a sweep still running; 101 is a finished one.
  for (int done : {50, 101}) {
    state->run.PointsDoneAll = static_cast<std::int16_t>(done);
    QImage img = Blank();
    {
      Canvas dc(img, pen);
      DrawAllMarkers(forms, dc);
    }
    const int x = t.PX[50];
    // The tick rises from the flat trace at 260, so two pixels above point 50 are trace colour
    // only while 50 < 101.
    EXPECT_EQ(PixelRgb(img, x, 258), done < 101 ? state->settings.ColourDataTrace : 0xFFFFFF) << done;
    // A pixel on the line to the right of the tick shows the data trace is drawn in both cases.
    EXPECT_EQ(PixelRgb(img, x + 5, 260), state->settings.ColourDataTrace) << "data trace replayed";
  }
}

TEST_F(MarkerLayer, FailureMarkOnlyForGraphsOfTheLayout) {
  Display& d = state->display;
  d.LimitsEnabled = d.LimitAlarm = d.LimitResult.Failed = kTrue;
  // Channel 3 shows on graph 2, which the fixture never sets up; the glyph is still drawn where
  // the layout allows graph 2, because only the layout is checked.
  d.LimitResult.ChanFail[3] = kTrue;
  d.LimitResult.FailPoint[3] = 10;
  TraceRec& t = forms.graph().TraceBuf(2, kDataSlot);
  t.PX[10] = 300, t.PY[10] = 200;
  // "one-two" leaves graph 2 out; "all" and "three-four" include it.
  for (const char* layout : {"one-two", "all", "three-four"}) {
    d.ChannelLayout = layout;
    QImage img = Blank();
    {
      Canvas dc(img, pen);
      DrawAllMarkers(forms, dc);
    }
    const int red = CountColour(img, 0x0000FF);
    if (std::string(layout) == "one-two") {
      EXPECT_EQ(red, 0) << layout;
    } else {
      EXPECT_GT(red, 20) << layout;
      // The glyph surrounds the failing point.
      int left = 600, right = 0, top = 450, bottom = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
          if (PixelRgb(img, x, y) == 0x0000FF) left = std::min(left, x), right = std::max(right, x),
                                                top = std::min(top, y), bottom = std::max(bottom, y);
      EXPECT_LT(left, 300) << layout;
      EXPECT_GT(right, 300) << layout;
      EXPECT_LT(top, 200) << layout;
      EXPECT_GT(bottom, 200) << layout;
      // The glyph's box must contain the failing point (300, 200) yet stay under 60 by 80 pixels.
      EXPECT_LT(right - left, 60) << layout;
      EXPECT_LT(bottom - top, 80) << layout;
    }
    // The glyph routine leaves graph 0's data pen on the fixture's pen.
    EXPECT_EQ(pen.ForeColor, state->settings.ColourDataTrace) << "data pen restored";
  }
}

// A reference without an active marker is compared with marker 1, and the
// marker readouts then start one line lower. The expected picture prints the
// worked texts through the same panel helpers.
TEST_F(MarkerLayer, DeltaReadoutWithoutActiveMarkerUsesMarkerOne) {
  Graph& gr = forms.graph();
  gr.GraphSetup[0].IsActive = kTrue;
  gr.TraceBuf(0, kDataSlot).Visible = kFalse;  // symbols and texts only
  TraceRec& t = gr.TraceBuf(0, kDataSlot);
  t.V1[1] = -4, t.V1[11] = 2;
  // UpdateMarker reads Re from V1: −4 at point 1 and 2 at point 11.
  UpdateMarker(forms, 0, 0, 1, 1, 0);   // marker 1 shown at point 1 (3 MHz)
  UpdateMarker(forms, 0, 0, 11, 3, 1);  // marker 2 the reference at point 11 (302.7 MHz)

  QImage actual = Blank(), expected = Blank();
  PenState penA = pen, penE = pen;
  {
    Canvas dc(actual, penA);
    DrawAllMarkers(forms, dc);
  }
  {
    Canvas dc(expected, penE);
    DrawMarkerSymbol(forms, dc, 0, 0);
    DrawMarkerSymbol(forms, dc, 0, 1);
    PrintMarkerFreqLine(forms, dc, 0, "-299.7000", kFalse);
    PrintMarkerImpedanceLine(forms, dc, 0, "-6.000", "0.000", "dB", kFalse);
    PrintMarkerFreqLine(forms, dc, 1, "3.0000", kFalse);
    PrintMarkerImpedanceLine(forms, dc, 1, "-4.000", "0.000", "dB", kFalse);
    PrintMarkerFreqLine(forms, dc, 2, "302.7000", kFalse);
    PrintMarkerImpedanceLine(forms, dc, 2, "2.000", "0.000", "dB", kFalse);
    PrintPanelLines(forms, dc, "Graph 1 S11", "Ref Plane", "0.00 mm");
  }
  // The layer must draw something, and exactly what the worked calls drew.
  EXPECT_NE(actual, Blank());
  EXPECT_EQ(actual, expected);
}

}  // namespace
}  // namespace qv
