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
#include <QTemporaryDir>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/full_redraw.h"
#include "link/display_format.h"
#include "link/frontend.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "tests/picture_scene.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::Device;

fs::path FixtureDir() { return fs::path(QV_TEST_FIXTURES) / "pictures"; }
bool Writing() {
  const char* w = std::getenv("QUORVIEW_WRITE_PICTURES");
  return w && std::string(w) == "1";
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
    testing::SetUpPictureScene(*state);
    PictureBox& pic = Pic();
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    pic.StoreBackground();
  }

  PictureBox& Pic() { return *forms.form1().PicGraph; }
  // The picture as shown, read without touching it (a write access would
  // make the next partial redraw start from scratch).
  const QImage& Shown() { return std::as_const(Pic()).Image(); }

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
      // Kept for a look after the run, in a folder of this run's own.
      QTemporaryDir kept;
      kept.setAutoRemove(false);
      const fs::path out = kept.filePath(QString::fromStdString("got_" + name + ".png")).toStdString();
      got.save(QString::fromStdString(out.string()), "PNG");
      ADD_FAILURE() << name << ": " << Difference(got, want) << "; this run's picture is " << out;
    }
  }

  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(SweepPicture, FullAndPartialRedrawsDrawTheSamePixelsAsBefore) {
  State& st = *state;
  Frontend& fe = forms.frontend();
  DisplayConverter& conv = forms.form1().engine().display;

  const Device first{0}, second{1};
  for (int i = 1; i <= 1024; ++i) testing::Measure(st, first, i);
  RedrawGraphs(forms, kFalse);  // markers to their points, as after loading a state file
  RedrawGraphs(forms, kTrue);   // the data traces from their values, not flat
  Check("full_redraw", Shown());

  // The second sweep as the parsers hand it over: every parameter of a point
  // into the channels, then the partial redraw every tenth point and at the last.
  std::ostringstream sums;
  for (int k = 1; k <= 1024; ++k) {
    testing::Measure(st, second, k);
    testing::StoreSweepPoint(st, fe, conv, k);
    if (k % 10 != 0 && k != 1024) continue;
    fe.PartialRedraw();
    sums << k << " " << std::hex << PictureSum(Shown()) << std::dec << "\n";
    if (k == 500) Check("mid_sweep", Shown());
  }
  Check("sweep_end", Shown());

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
  Check("after_sweep", Shown());
}

}  // namespace
}  // namespace qv
