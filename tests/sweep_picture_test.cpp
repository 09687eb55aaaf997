// The graph picture of a fixed sweep, pixel for pixel: four 1024-point graphs
// (Smith, LogMag, Phase, SWR) with markers, a memory trace, limit lines, a
// limit-failure mark and the "[Zo=" label, through the real redraw paths: the
// full redraw, then a second sweep stored point by point with the partial
// redraw every ten points, then the full redraw that ends a sweep. The
// pictures are compared with the ones kept under tests/fixtures/pictures,
// so a faster drawing path must put exactly the same pixels on the screen.
//
// QUORVIEW_WRITE_PICTURES=1 writes the fixtures from the code as it is
// (only when the drawing is meant to change).
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graph/full_redraw.h"
#include "link/display_format.h"
#include "link/frontend.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using C = std::complex<double>;

fs::path FixtureDir() { return fs::path(QV_TEST_FIXTURES) / "pictures"; }
bool Writing() {
  const char* w = std::getenv("QUORVIEW_WRITE_PICTURES");
  return w && std::string(w) == "1";
}

// One sweep of a fixed device; `sweep` moves the resonance and the phase a
// little, so the second sweep redraws every trace.
struct Device {
  int sweep;
  C s11(int i) const { return 0.45 * (1 - 0.3 * std::sin(i * 0.013)) * std::polar(1.0, -(i * 0.021 + sweep * 0.4)); }
  C s21(int i) const {
    const double f = i, f0 = 480 + 60 * sweep, q = 6;
    return 0.9 / C(1, q * (f / f0 - f0 / f));
  }
  C s12(int i) const { return 0.95 * s21(i) * std::polar(1.0, -0.002 * i); }
  C s22(int i) const { return C(0.2 + 0.12 * std::cos(i * 0.05 + sweep), 0.1 * std::sin(i * 0.031)); }
};

void Measure(State& st, const Device& d, int i) {
  Measurement& m = st.meas;
  const C a = d.s11(i), b = d.s21(i), c = d.s12(i), e = d.s22(i);
  m.MeasS11Re[i] = a.real(), m.MeasS11Im[i] = a.imag();
  m.MeasS21Re[i] = b.real(), m.MeasS21Im[i] = b.imag();
  m.MeasS12Re[i] = c.real(), m.MeasS12Im[i] = c.imag();
  m.MeasS22Re[i] = e.real(), m.MeasS22Im[i] = e.imag();
}

// FNV-1a over the visible pixels, row by row.
std::uint64_t PictureSum(const QImage& img) {
  const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < rgb.height(); ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(rgb.constScanLine(y));
    for (int x = 0; x < rgb.width() * 4; ++x) {
      if (x % 4 == 3) continue;  // the unused byte of RGB32
      h = (h ^ row[x]) * 1099511628211ull;
    }
  }
  return h;
}

// Where two pictures first differ, and how many pixels do.
std::string Difference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) return "size differs";
  long count = 0;
  int fx = -1, fy = -1;
  for (int y = 0; y < got.height(); ++y) {
    for (int x = 0; x < got.width(); ++x) {
      if (got.pixel(x, y) == want.pixel(x, y)) continue;
      if (count++ == 0) fx = x, fy = y;
    }
  }
  std::ostringstream o;
  o << count << " pixels differ, the first at (" << fx << ", " << fy << ")";
  return o.str();
}

class SweepPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    State& st = *state;
    ApplyDefaults(st);
    st.settings.ScreenScaleX = st.settings.ScreenScaleY = 1;
    st.settings.NumPoints = 1024;
    st.settings.StartFreq = 3e6;
    st.settings.FreqStep = 3e6;
    st.settings.StopFreq = 3e6 + 1023 * 3e6;
    st.settings.RenormOn = kTrue;
    st.settings.SystemZ0 = 75;
    Display& d = st.display;
    d.ChannelLayout = "all";
    d.ActiveChannel = 2;
    struct Ch {
      const char *param, *format, *units;
      double ref, scale;
      int refPos;
    };
    const Ch chans[] = {{"S11", "Smith", "U", 0, 1, 4},
                        {"S21", "LogMag", "dB", 0, 10, 1},
                        {"S12", "Phase", "deg", 0, 45, 4},
                        {"S22", "SWR", "U", 1, 0.5, 8}};
    for (int c = 1; c <= 4; ++c) {
      DisplayChannel& ch = d.Channels[c];
      ch.Param = chans[c - 1].param;
      ch.Format = chans[c - 1].format;
      ch.Units = chans[c - 1].units;
      ch.RefValue = chans[c - 1].ref;
      ch.ScaleDiv = chans[c - 1].scale;
      ch.RefPos = static_cast<std::int16_t>(chans[c - 1].refPos);
      ch.IsActive = ToFlag(c == 2);
    }
    // Markers: 1 shown, 2 the active one, 3 the delta reference.
    d.MarkersOn = kTrue;
    const int points[] = {0, 200, 480, 700, 900};
    for (int m = 1; m <= 4; ++m) {
      d.Markers[m].Shown = ToFlag(m <= 3);
      d.Markers[m].IsActive = ToFlag(m == 2);
      d.Markers[m].IsRef = ToFlag(m == 3);
      d.Markers[m].Point = static_cast<std::int16_t>(points[m]);
    }
    // A memory of S21 on channel 2, its limit lines, and a failure on channel 4.
    d.DisplayMode = "Data+";
    DisplayChannel& ch2 = d.Channels[2];
    ch2.MemoryStored = kTrue;
    ch2.MemParam = "S21";
    const Device memory{2};
    for (int i = 1; i <= 1024; ++i) {
      ch2.MemVal[i] = memory.s21(i).real();
      ch2.MemIm[i] = memory.s21(i).imag();
      ch2.UpperLimit[i] = i < 512 ? -5.0f : -2.0f;
      ch2.LowerLimit[i] = -60.0f + static_cast<float>(i) / 40;
    }
    ch2.LimitsOn = kTrue;
    d.LimitsEnabled = d.LimitAlarm = kTrue;
    d.LimitResult.Failed = kTrue;
    d.LimitResult.ChanFail[4] = kTrue;
    d.LimitResult.FailPoint[4] = 333;
    st.cal.CalPresent = st.cal.Cal12TermOn = kTrue;
    st.run.RedrawEvery = 10;

    PictureBox& pic = Pic();
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    pic.StoreBackground();
  }

  PictureBox& Pic() { return *forms.form1().PicGraph; }

  // Compares (or, when writing, keeps) one picture.
  void Check(const std::string& name, const QImage& img) {
    const fs::path file = FixtureDir() / (name + ".png");
    if (Writing()) {
      fs::create_directories(FixtureDir());
      ASSERT_TRUE(img.save(QString::fromStdString(file.string()), "PNG"));
      return;
    }
    QImage want(QString::fromStdString(file.string()));
    ASSERT_FALSE(want.isNull()) << file;
    want = want.convertToFormat(QImage::Format_RGB32);
    const QImage got = img.convertToFormat(QImage::Format_RGB32);
    if (got != want) {
      const fs::path out = fs::temp_directory_path() / ("got_" + name + ".png");
      got.save(QString::fromStdString(out.string()), "PNG");
      ADD_FAILURE() << name << ": " << Difference(got, want) << "; this run's picture is " << out;
    }
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  Forms forms{*state};
};

TEST_F(SweepPicture, FullAndPartialRedrawsDrawTheSamePixelsAsBefore) {
  State& st = *state;
  Frontend& fe = forms.frontend();
  DisplayConverter& conv = forms.form1().engine().display;

  const Device first{0}, second{1};
  for (int i = 1; i <= 1024; ++i) Measure(st, first, i);
  RedrawGraphs(forms, kFalse);  // markers to their points, as after loading a state file
  RedrawGraphs(forms, kTrue);   // the data traces from their values, not flat
  Check("full_redraw", Pic().Image());

  // The second sweep as the parsers hand it over: every parameter of a point
  // into the channels, then the partial redraw every tenth point and at the last.
  std::ostringstream sums;
  for (int k = 1; k <= 1024; ++k) {
    Measure(st, second, k);
    const Measurement& m = st.meas;
    st.run.PointsDoneAll = static_cast<std::int16_t>(k);
    conv.StorePointAllChannels(st, fe, m.MeasS11Re[k], m.MeasS11Im[k], k, "S11", 0);
    conv.StorePointAllChannels(st, fe, m.MeasS21Re[k], m.MeasS21Im[k], k, "S21", 0);
    conv.StorePointAllChannels(st, fe, m.MeasS12Re[k], m.MeasS12Im[k], k, "S12", 0);
    conv.StorePointAllChannels(st, fe, m.MeasS22Re[k], m.MeasS22Im[k], k, "S22", 0);
    if (k % 10 != 0 && k != 1024) continue;
    fe.PartialRedraw();
    sums << k << " " << std::hex << PictureSum(Pic().Image()) << std::dec << "\n";
    if (k == 500) Check("mid_sweep", Pic().Image());
  }
  Check("sweep_end", Pic().Image());

  // Every partial redraw of the sweep, by its checksum.
  const fs::path sumFile = FixtureDir() / "partial_redraws.txt";
  if (Writing()) {
    std::ofstream(sumFile) << sums.str();
  } else {
    std::ifstream in(sumFile);
    ASSERT_TRUE(in) << sumFile;
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(sums.str(), want.str());
  }

  RedrawGraphs(forms, kTrue);  // as the sweep loop ends
  Check("after_sweep", Pic().Image());
}

}  // namespace
}  // namespace qv
