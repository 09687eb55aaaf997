// What the graph picture shows on the screen at every showing of a redraw,
// for the variants of the full redraw (memory traces with and without a
// hold, limit lines, layouts of one and two graphs, a change of format,
// smoothing) and a sweep's partial redraws. Each showing puts the places it
// repaints on a copy of the screen; the screen's checksum after each change
// is compared with the sums kept under tests/fixtures/pictures, so a faster
// drawing path must show exactly the same pictures in the same order.
//
// QUORVIEW_WRITE_PICTURES=1 writes the sums from the code as it is (only
// when the drawing is meant to change).
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "graph/full_redraw.h"
#include "link/display_format.h"
#include "link/frontend.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "tests/picture_scene.h"
#include "tests/qt_app.h"
#include "traces/memory_para.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using testing::Device;

fs::path SumFile() { return fs::path(QV_TEST_FIXTURES) / "pictures" / "redraw_showings.txt"; }
bool Writing() {
  const char* w = std::getenv("QUORVIEW_WRITE_PICTURES");
  return w && std::string(w) == "1";
}

// FNV-1a over the visible pixels, row by row.
std::uint64_t PictureSum(const QImage& img) {
  std::uint64_t h = 1469598103934665603ull;
  for (int y = 0; y < img.height(); ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(img.constScanLine(y));
    for (int x = 0; x < img.width() * 4; ++x) {
      if (x % 4 == 3) continue;  // the unused byte of RGB32
      h = (h ^ row[x]) * 1099511628211ull;
    }
  }
  return h;
}

// Keeps a copy of what the screen shows: each paint of the picture puts the
// places it repaints there, from the image as it is at that moment.
class ScreenCopy : public QObject {
 public:
  explicit ScreenCopy(PictureBox& pic) : pic_(pic) {
    screen_ = QImage(std::as_const(pic).Image().size(), QImage::Format_RGB32);
    screen_.fill(Qt::black);
    pic.installEventFilter(this);
  }
  ~ScreenCopy() override { pic_.removeEventFilter(this); }
  // The screen's sum after every change of what it shows.
  std::vector<std::uint64_t> sums;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    const QImage& img = std::as_const(pic_).Image();
    if (img.size() != screen_.size()) return false;
    for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) {
      const QRect in = r & img.rect();
      for (int y = in.top(); y <= in.bottom(); ++y) {
        std::memcpy(screen_.scanLine(y) + in.left() * 4, img.constScanLine(y) + in.left() * 4,
                    static_cast<size_t>(in.width()) * 4);
      }
    }
    const std::uint64_t sum = PictureSum(screen_);
    if (sums.empty() || sums.back() != sum) sums.push_back(sum);
    return false;
  }

 private:
  PictureBox& pic_;
  QImage screen_;
};

class RedrawShowings : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }

  // The scene on a shown window, changed by `setUp`, then `steps` run while
  // the screen is watched; the sums are kept under `name`.
  void Run(const std::string& name, const std::function<void(State&, Forms&)>& setUp,
           const std::function<void(State&, Forms&)>& steps) {
    auto state = std::make_unique<State>();
    ProgramForms forms{*state};
    testing::SetUpPictureScene(*state);
    setUp(*state, forms);
    Form1& form = forms.form1();
    PictureBox& pic = *form.PicGraph;
    pic.setFixedSize(1000, 700);  // the whole picture on the screen
    form.setAttribute(Qt::WA_DontShowOnScreen);
    form.show();
    // The controls below the graph keep to the window's bottom edge: a window
    // this tall leaves the whole fixed-size picture uncovered.
    form.resize(1100, 900);
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    pic.StoreBackground();
    for (int i = 1; i <= 1024; ++i) testing::Measure(*state, Device{0}, i);
    {
      ScreenCopy screen(pic);
      steps(*state, forms);
      EXPECT_EQ(pic.size(), QSize(1000, 700)) << name;
      std::ostringstream line;
      line << name << std::hex;
      for (std::uint64_t s : screen.sums) line << " " << s;
      got_ << line.str() << "\n";
    }
    form.hide();
  }

  // One sweep of `device` as the parsers hand it over, with its partial redraws.
  static void Sweep(State& st, Forms& forms, const Device& device) {
    Frontend& fe = forms.frontend();
    DisplayConverter& conv = forms.form1().engine().display;
    for (int k = 1; k <= 1024; ++k) {
      testing::Measure(st, device, k);
      testing::StoreSweepPoint(st, fe, conv, k);
      if (k % 10 == 0 || k == 1024) fe.PartialRedraw();
    }
  }

  void TearDown() override {
    if (Writing()) {
      std::ofstream(SumFile()) << got_.str();
      return;
    }
    std::ifstream in(SumFile());
    ASSERT_TRUE(in) << SumFile();
    std::ostringstream want;
    want << in.rdbuf();
    EXPECT_EQ(got_.str(), want.str());
  }

  std::ostringstream got_;
};

TEST_F(RedrawShowings, EveryShowingOfTheRedrawsIsAsBefore) {
  const auto nothing = [](State&, Forms&) {};
  const auto twoRedraws = [](State&, Forms& forms) {
    RedrawGraphs(forms, kFalse);
    RedrawGraphs(forms, kTrue);
  };
  Run("scene, sweep, redraw", nothing, [](State& st, Forms& forms) {
    RedrawGraphs(forms, kFalse);
    RedrawGraphs(forms, kTrue);
    Sweep(st, forms, Device{1});
    RedrawGraphs(forms, kTrue);
  });
  Run(
      "memory without limits", [](State& st, Forms&) { st.display.LimitsEnabled = kFalse; }, twoRedraws);
  Run(
      "limits without memory", [](State& st, Forms&) { st.display.DisplayMode = "Data"; }, twoRedraws);
  Run(
      "limits on two channels",
      [](State& st, Forms&) {
        DisplayChannel& ch3 = st.display.Channels[3];
        ch3.LimitsOn = kTrue;
        for (int i = 1; i <= 1024; ++i) ch3.UpperLimit[i] = 60, ch3.LowerLimit[i] = -100 + i / 10.0f;
      },
      twoRedraws);
  Run(
      "max hold", [](State&, Forms& forms) { forms.memoryPara().Holdmax->SetValue(true); },
      [](State& st, Forms& forms) {
        RedrawGraphs(forms, kFalse);
        for (int i = 1; i <= 1024; ++i) testing::Measure(st, Device{1}, i);
        RedrawGraphs(forms, kTrue);
      });
  Run("layouts of one and two graphs", nothing, [](State& st, Forms& forms) {
    for (const char* layout : {"one-two", "three-four", "one", "all"}) {
      st.display.ChannelLayout = layout;
      RedrawGraphs(forms, kTrue);
    }
  });
  Run("change of format and scale", nothing, [](State& st, Forms& forms) {
    RedrawGraphs(forms, kFalse);
    DisplayChannel& ch2 = st.display.Channels[2];
    ch2.Format = "LinMag";
    ch2.Units = "U";
    ch2.ScaleDiv = 0.1;
    RedrawGraphs(forms, kTrue);
    st.display.Channels[3].ScaleDiv = 20;
    RedrawGraphs(forms, kTrue);
  });
  Run(
      "smoothing",
      [](State& st, Forms& forms) {
        st.settings.SmoothPercent = 5;
        forms.form1().SmoothOn->SetValue(true);
      },
      twoRedraws);
  Run(
      "markers off", [](State& st, Forms&) { st.display.MarkersOn = kFalse; }, twoRedraws);
  Run("a layout with no graphs", nothing, [](State& st, Forms& forms) {
    RedrawGraphs(forms, kFalse);
    st.display.ChannelLayout = "none";
    RedrawGraphs(forms, kTrue);
    st.display.ChannelLayout = "all";
    RedrawGraphs(forms, kTrue);
  });
}

}  // namespace
}  // namespace qv
