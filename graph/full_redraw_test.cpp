/*
 * Exercises RedrawGraphs on a 1000x700 picture. The committed background (Picture) is checked
 * separately from the live image (Image) drawn over it. The tests cover which graphs each layout
 * sets up, the values and pixel positions of the data traces, when memory traces and limit lines
 * appear, and how markers move back. They also check that partial redraws replay the live layer.
 * One long test rebuilds the memory trace point by point and requires the redraw's batched hold
 * and conversion to match it bit for bit.
 */
#include "graph/full_redraw.h"

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "graph/graph_annotations.h"
#include "graph/graph_records.h"
#include "graph/trace_buffers.h"
#include "link/display_format.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/qt_app.h"
#include "traces/memory_para.h"

namespace qv {
namespace {

// Packs the pixel the way Rgb does, red in the low byte, so it compares directly with the colour
// settings.
std::int32_t PixelRgb(const QImage& img, int x, int y) {
  const QColor c = img.pixelColor(x, y);
  return c.red() | (c.green() << 8) | (c.blue() << 16);
}

class FullRedraw : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    ApplyDefaults(*state);
    state->settings.ScreenScaleX = state->settings.ScreenScaleY = 1;
    state->display.ChannelLayout = "one";
    state->display.ActiveChannel = 1;
    state->display.Channels[1].IsActive = kTrue;
    for (int i = 1; i <= kMaxPoints; ++i) {
      // 20·log10(0.1) is -20, so every data point of S11 converts to -20 dB.
      state->meas.MeasS11Re[i] = 0.1;  // -20 dB
      state->meas.MeasS21Re[i] = 0.5;
    }
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    // Commits the fresh image, so Picture and Image begin alike.
    pic.StoreBackground();
  }
  PictureBox& Pic() { return *forms.form1().PicGraph; }
  Graph& Gr() { return forms.graph(); }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(FullRedraw, LayoutSelectsAndPlacesTheGraphs) {
  struct Case {
    const char* layout;
    std::vector<int> shown, positions;
  } cases[] = {
      {"one", {0}, {0}},
      {"one-two", {0, 1}, {2, 5}},
      {"three-four", {2, 3}, {2, 5}},
      {"all", {0, 1, 2, 3}, {1, 3, 4, 6}},
  };
  for (const Case& c : cases) {
    state->display.ChannelLayout = c.layout;
    // Channel ch gets -30-ch, so graph g fed by channel g+1 must show -31-g, which proves which
    // channel reached which graph.
    for (int ch = 1; ch <= 4; ++ch) state->display.Channels[ch].RefValue = -30 - ch;
    RedrawGraphs(forms, kTrue);
    for (int g = 0; g <= 3; ++g) {
      const GraphSetupRec& r = Gr().GraphSetup[g];
      bool shown = false;
      for (size_t k = 0; k < c.shown.size(); ++k) {
        if (c.shown[k] != g) continue;
        shown = true;
        EXPECT_EQ(r.LayoutPos, c.positions[k]) << c.layout << " graph " << g;
        EXPECT_EQ(r.RefValue, -31 - g) << c.layout << " graph " << g;
      }
      EXPECT_EQ(r.Displayed, ToFlag(shown)) << c.layout << " graph " << g;
      // Graphs outside the layout keep the values SetupGraph resets them to: reference 0, 1 per
      // division, reference position 5, dB.
      if (!shown) {
        EXPECT_EQ(r.IsActive, kFalse);
        EXPECT_EQ(r.RefValue, 0);
        EXPECT_EQ(r.ScaleDiv, 1.0f);
        EXPECT_EQ(r.RefPos, 5);
        EXPECT_EQ(r.Units, "dB");
        EXPECT_EQ(r.Polar, kFalse);
      }
    }
  }
}

TEST_F(FullRedraw, DataTracesAreConvertedAgainFromTheMeasurement) {
  EXPECT_EQ(Gr().DataTracesPlotted, kFalse);
  RedrawGraphs(forms, kTrue);
  EXPECT_EQ(Gr().DataTracesPlotted, kTrue);
  const TraceRec& t = Gr().TraceBuf(0, kDataSlot);
  const GraphSetupRec& r = Gr().GraphSetup[0];
  EXPECT_EQ(t.Visible, kTrue);
  // 101 is the point count ApplyDefaults gives.
  EXPECT_EQ(t.NumPoints, 101);
  EXPECT_NEAR(t.V1[1], -20, 1e-9);
  EXPECT_NEAR(t.V1[101], -20, 1e-9);
  // Two divisions below the middle line (reference position 4).
  const int y = r.Top + static_cast<int>(std::nearbyint((r.Bottom - r.Top) * 6.0 / 8));
  EXPECT_NEAR(t.PY[51], y, 1);
  EXPECT_EQ(t.PX[1], r.Left);
  EXPECT_EQ(t.PX[101], r.Right);
  // The data trace is live: on the image, not in the committed background.
  const int x = (t.PX[50] + t.PX[51]) / 2;
  EXPECT_EQ(PixelRgb(Pic().Image(), x, t.PY[51]), state->settings.ColourDataTrace);
  EXPECT_NE(PixelRgb(Pic().Picture(), x, t.PY[51]), state->settings.ColourDataTrace);
}

TEST_F(FullRedraw, MemoryTraceOnlyInDataPlusForTheSameParameter) {
  DisplayChannel& ch = state->display.Channels[1];
  ch.MemoryStored = kTrue;
  // 20·log10(0.5) ≈ -6.02 dB, so the memory trace sits apart from the -20 dB data trace.
  for (int i = 1; i <= kMaxPoints; ++i) ch.MemVal[i] = 0.5, ch.MemIm[i] = 0;  // -6.02 dB
  struct Case {
    const char* mode;
    const char* memParam;
    bool shown;
  } cases[] = {{"Data+", "S11", true}, {"Data", "S11", false}, {"Data+", "S21", false}, {"Memory+", "S11", false}};
  for (const Case& c : cases) {
    state->display.DisplayMode = c.mode;
    ch.MemParam = c.memParam;
    RedrawGraphs(forms, kTrue);
    const TraceRec& m = Gr().TraceBuf(0, kMemorySlot);
    EXPECT_EQ(m.Visible, ToFlag(c.shown)) << c.mode << " " << c.memParam;
    if (!c.shown) continue;
    EXPECT_NEAR(m.V1[10], 20 * std::log10(0.5), 1e-9);
    // Memory is committed; the data trace is drawn over it.
    const int x = (m.PX[20] + m.PX[21]) / 2;
    EXPECT_EQ(PixelRgb(Pic().Picture(), x, m.PY[20]), state->settings.ColourMemoryTrace);
  }
}

TEST_F(FullRedraw, DataTraceIsDrawnOverTheMemoryTrace) {
  DisplayChannel& ch = state->display.Channels[1];
  ch.MemoryStored = kTrue;
  ch.MemParam = "S11";
  state->display.DisplayMode = "Data+";
  // The memory equals the data, so both traces cover the same pixels. Picture holds the memory
  // colour and Image the data colour at that pixel.
  for (int i = 1; i <= kMaxPoints; ++i) ch.MemVal[i] = 0.1, ch.MemIm[i] = 0;  // same as the data
  RedrawGraphs(forms, kTrue);
  const TraceRec& t = Gr().TraceBuf(0, kDataSlot);
  const int x = (t.PX[30] + t.PX[31]) / 2;
  EXPECT_EQ(PixelRgb(Pic().Picture(), x, t.PY[30]), state->settings.ColourMemoryTrace);
  EXPECT_EQ(PixelRgb(Pic().Image(), x, t.PY[30]), state->settings.ColourDataTrace);
}

// Stores each point into a graph as the program's front end does: the
// point-by-point conversion of the memory trace, for comparison.
struct GraphStore : Frontend {
  // A front end that writes each point straight into the given graph, with a fixed smoothing
  // choice. It reproduces the point-by-point path for comparison.
  GraphStore(Graph& g, bool s) : gr(g), smooth(s) {}
  void StoreTracePoint(int point, int graph, int slot, double value, double im) override {
    qv::StoreTracePoint(gr, point, graph, slot, value, im);
  }
  bool SmoothOnSelected() const override { return smooth; }
  Graph& gr;
  bool smooth;
};

template <typename A>
bool SameBits(const A& a, const A& b) {
  // Compares bytes, so NaN matches NaN and -0.0 differs from 0, neither of which == would do.
  return std::memcmp(&a, &b, sizeof(A)) == 0;
}

// The memory trace, with a maximum or minimum hold or none, ends bit for bit
// where holding and converting it point by point ends: the memory kept, and
// the values, pixels, count and changed points of its buffer; for each format
// (those that keep something from point to point too), units, fewer points,
// and values that are no number, infinite, nought or huge.
TEST_F(FullRedraw, MemoryTraceEndsAsHeldAndConvertedPointByPoint) {
  struct Case {
    const char* layout;
    int channel;
    const char* param;
    const char* format;
    const char* units;
    const char* hold;
    int smoothPercent;
    int points;
  } cases[] = {
      {"one", 1, "S11", "LogMag", "dB", "off", 0, 1024},
      {"one", 1, "S11", "LogMag", "dB", "max", 0, 1024},
      {"one", 1, "S11", "LogMag", "dB", "min", 0, 1024},
      {"all", 1, "S11", "Smith", "U", "max", 0, 1024},
      {"all", 1, "S22", "Smith", "U", "off", 0, 401},
      {"all", 2, "S21", "Phase", "deg", "min", 0, 1024},
      {"all", 3, "S22", "SWR", "mU", "max", 0, 201},
      {"all", 3, "S22", "SWR", "U", "off", 0, 1024},
      {"one-two", 2, "S12", "LinMag", "mU", "max", 0, 1024},
      {"three-four", 3, "S11", "Real", "mU", "min", 0, 1024},
      {"three-four", 4, "S21", "Imag", "U", "max", 0, 101},
      {"all", 2, "S21", "Smith", "U", "max", 0, 1024},  // no chart of a transmission
      {"all", 4, "S11", "Group Delay", "ns", "max", 0, 1024},
      {"all", 2, "S21", "TD", "U", "max", 0, 1024},
      {"all", 1, "S11", "LogMag", "dB", "max", 5, 1024},
      {"all", 1, "S11", "Smith", "U", "min", 5, 1024},
  };
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // NaN, both infinities, both signed zeros, huge values of either sign and a tiny value.
  const double odd[] = {nan, inf, -inf, 0, -0.0, 1e300, -1e300, 1e-300};
  const int oddCount = static_cast<int>(std::size(odd));
  Measurement& m = state->meas;
  const std::pair<PointArray*, PointArray*> meas[] = {{&m.MeasS11Re, &m.MeasS11Im},
                                                      {&m.MeasS21Re, &m.MeasS21Im},
                                                      {&m.MeasS12Re, &m.MeasS12Im},
                                                      {&m.MeasS22Re, &m.MeasS22Im}};
  const char* names[] = {"S11", "S21", "S12", "S22"};
  for (int p = 0; p < 4; ++p) {
    for (int i = 1; i <= kMaxPoints; ++i) {
      (*meas[p].first)[i] = 0.4 * std::cos(i * 0.05 + p);
      (*meas[p].second)[i] = 0.3 * std::sin(i * 0.031 - p);
    }
    // Real parts get the odd values at 30, 32, …, 44; imaginary parts get them reversed at 31, 33,
    // …, 45, so no point has both parts odd.
    for (int k = 0; k < oddCount; ++k) {
      (*meas[p].first)[30 + 2 * k] = odd[k];
      (*meas[p].second)[31 + 2 * k] = odd[oddCount - 1 - k];
    }
  }
  for (const Case& c : cases) {
    const std::string what =
        std::string(c.format) + " " + c.units + " hold " + c.hold + " " + std::to_string(c.points);
    state->display.ChannelLayout = c.layout;
    state->display.DisplayMode = "Data+";
    state->settings.NumPoints = static_cast<std::int16_t>(c.points);
    MemoryPara& mp = forms.memoryPara();
    (std::string(c.hold) == "max"   ? mp.Holdmax
     : std::string(c.hold) == "min" ? mp.Holdmin
                                    : mp.Holdoff)
        ->SetValue(true);
    (c.smoothPercent > 0 ? forms.form1().SmoothOn : forms.form1().SmoothOff)->SetValue(true);
    state->settings.SmoothPercent = static_cast<std::int16_t>(c.smoothPercent);
    DisplayChannel& ch = state->display.Channels[c.channel];
    ch.Param = ch.MemParam = c.param;
    ch.Format = c.format;
    ch.Units = c.units;
    ch.MemoryStored = kTrue;
    for (int i = 1; i <= kMaxPoints; ++i) {
      ch.MemVal[i] = 0.4 * std::sin(i * 0.07), ch.MemIm[i] = 0.3 * std::cos(i * 0.043);
    }
    for (int k = 0; k < oddCount; ++k) {
      // The memory's real parts get each odd value on two neighbouring points, and the imaginary
      // parts get it one point later.
      ch.MemVal[31 + 2 * k] = ch.MemVal[30 + 2 * k] = odd[k];
      ch.MemIm[32 + 2 * k] = odd[k];
    }
    const int g = c.channel - 1;
    // A copy taken before the redraw, because the redraw writes the held values back into the
    // memory; the reference must start from the memory as it was.
    const auto before = std::make_unique<State>(*state);
    RedrawGraphs(forms, kTrue);

    // Point by point from the memory as it was, on a copy of the graph as
    // the redraw set it up.
    const auto ref = std::make_unique<Graph>(Gr());
    DisplayChannel& rch = before->display.Channels[c.channel];
    // The index into names matches meas, which is ordered S11, S21, S12, S22.
    const int param =
        static_cast<int>(std::find(std::begin(names), std::end(names), std::string(c.param)) - names);
    PlaceTrace(*ref, g, kMemorySlot, c.points, kFalse);
    GraphStore fe(*ref, c.smoothPercent > 0);
    DisplayConverter conv;
    // The same rule as the redraw: no hold when Off is chosen or the format is TD.
    const bool hold = std::string(c.hold) != "off" && std::string(c.format) != "TD";
    for (int i = 1; i <= c.points; ++i) {
      if (hold && IsSet(HoldComparePoint(*before, std::string(c.hold) == "max", static_cast<std::int16_t>(i),
                                         rch.Param, rch.Format, rch.MemVal[i], rch.MemIm[i]))) {
        rch.MemVal[i] = (*meas[param].first)[i];
        rch.MemIm[i] = (*meas[param].second)[i];
      }
      conv.StorePointChannel(*before, fe, rch.MemVal[i], rch.MemIm[i], i, rch.Param, kMemorySlot, c.channel);
    }

    EXPECT_TRUE(SameBits(ch.MemVal, rch.MemVal)) << what;
    EXPECT_TRUE(SameBits(ch.MemIm, rch.MemIm)) << what;
    const TraceRec &t = Gr().TraceBuf(g, kMemorySlot), &r = ref->TraceBuf(g, kMemorySlot);
    EXPECT_TRUE(SameBits(t.V1, r.V1)) << what;
    EXPECT_TRUE(SameBits(t.V2, r.V2)) << what;
    EXPECT_TRUE(SameBits(t.PX, r.PX)) << what;
    EXPECT_TRUE(SameBits(t.PY, r.PY)) << what;
    EXPECT_EQ(t.NumPoints, r.NumPoints) << what;
    EXPECT_EQ(t.Visible, kTrue) << what;
    // Otherwise the memory of this case's channel would also be drawn in later cases that use
    // another channel.
    ch.MemoryStored = kFalse;
  }
}

TEST_F(FullRedraw, LimitLinesExceptOnSmithGraphs) {
  state->display.LimitsEnabled = kTrue;
  DisplayChannel& ch = state->display.Channels[1];
  ch.LimitsOn = kTrue;
  // Limits are stored in the format's units as given, so the buffer holds -10 and -30 unchanged.
  for (int i = 1; i <= kMaxPoints; ++i) ch.UpperLimit[i] = -10, ch.LowerLimit[i] = -30;
  for (const char* format : {"LogMag", "Smith"}) {
    ch.Format = format;
    RedrawGraphs(forms, kTrue);
    const bool shown = std::string(format) == "LogMag";
    const TraceRec& up = Gr().TraceBuf(0, kUpperLimitSlot);
    const TraceRec& low = Gr().TraceBuf(0, kLowerLimitSlot);
    EXPECT_EQ(up.Visible, ToFlag(shown)) << format;
    EXPECT_EQ(low.Visible, ToFlag(shown)) << format;
    if (!shown) continue;
    EXPECT_EQ(up.V1[5], -10);
    EXPECT_EQ(low.V1[5], -30);
    EXPECT_EQ(up.V2[5], 0);
    // Both limit lines must be in the committed background, in the limit colour.
    const int x = (up.PX[40] + up.PX[41]) / 2;
    EXPECT_EQ(PixelRgb(Pic().Picture(), x, up.PY[40]), state->settings.ColourLimit);
    EXPECT_EQ(PixelRgb(Pic().Picture(), x, low.PY[40]), state->settings.ColourLimit);
  }
}

TEST_F(FullRedraw, MarkersReturnToTheirStoredPointsOnlyWhenNotKept) {
  Display& d = state->display;
  d.MarkersOn = kTrue;
  d.Markers[1].Shown = kTrue;
  d.Markers[1].Point = 20;
  d.Markers[2].Shown = kTrue;
  d.Markers[2].IsActive = kTrue;
  // Point 0 on the active marker is moved to point 51, the middle of 101, when the markers are not
  // kept.
  d.Markers[2].Point = 0;
  RedrawGraphs(forms, kFalse);
  GraphMarkerRec& m1 = Gr().GraphMarkers(0, 0);
  EXPECT_EQ(m1.Point, 20);
  EXPECT_EQ(m1.State, 1);
  EXPECT_EQ(Gr().GraphMarkers(0, 1).Point, 51);  // the middle point
  // State 1 for the shown marker and 2 for the active one, as this setup expects.
  EXPECT_EQ(Gr().GraphMarkers(0, 1).State, 2);
  // Dragged to 35 on the memory trace.
  m1.Point = 35;
  m1.Slot = kMemorySlot;
  RedrawGraphs(forms, kTrue);
  EXPECT_EQ(m1.Point, 35);
  EXPECT_EQ(m1.Slot, kMemorySlot);
  RedrawGraphs(forms, kFalse);
  EXPECT_EQ(m1.Point, 20);
  EXPECT_EQ(m1.Slot, kDataSlot);
  // -20 is the data value at point 20, so the marker's readout came from the data trace.
  EXPECT_NEAR(m1.Re, -20, 1e-9);
}

TEST_F(FullRedraw, RedrawPassFlagEndsSet) {
  state->settings.RedrawPassFlag = kFalse;
  RedrawGraphs(forms, kTrue);
  // The redraw clears the flag before its first pass and sets it before its second, so it ends set
  // whatever it held before.
  EXPECT_EQ(state->settings.RedrawPassFlag, kTrue);
}

TEST_F(FullRedraw, EngineStoresPointsAndPartialRedrawReplaysTheLiveLayer) {
  RedrawGraphs(forms, kTrue);
  const TraceRec& t = Gr().TraceBuf(0, kDataSlot);
  const GraphSetupRec& r = Gr().GraphSetup[0];
  // The engine moves point 51 to the reference value (the middle line).
  forms.frontend().StoreTracePoint(51, 0, kDataSlot, 0, 0);
  const int middle = static_cast<int>(std::nearbyint((r.Top + r.Bottom) / 2.0));
  EXPECT_EQ(t.PY[51], middle);
  EXPECT_EQ(t.V1[51], 0);
  QImage& img = Pic().Image();
  img.setPixelColor(5, 5, QColor(0, 255, 0));  // stale live drawing
  // The partial redraw replaces the live image with the committed background plus the live layer,
  // so the stale pixel is gone.
  forms.frontend().PartialRedraw();
  EXPECT_NE(img.pixelColor(5, 5), QColor(0, 255, 0));
  // The segment from point 50 climbs to the middle line.
  int climb = 0;
  // Counts data-coloured pixels in the column just left of point 51, between the middle line and
  // point 50's height.
  for (int y = middle + 2; y < t.PY[50] - 2; ++y) climb += PixelRgb(img, t.PX[51] - 1, y) == state->settings.ColourDataTrace;
  EXPECT_GT(climb, 0);
  const int x = (t.PX[20] + t.PX[21]) / 2;
  // An unchanged point is still drawn after the replay.
  EXPECT_EQ(PixelRgb(img, x, t.PY[20]), state->settings.ColourDataTrace);
}

}  // namespace
}  // namespace qv
