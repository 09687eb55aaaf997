// What the graph picture shows after partial redraws must be what a full
// redraw draws at that moment, pixel for pixel: four 1024-point graphs
// (Smith, LogMag, Phase, SWR) with markers, a memory trace, limit lines, a
// limit-failure mark and the "[Zo=" label, through the real redraw paths.
// Each scenario runs a sequence of sweeps with their partial redraws, marker
// moves and resizes; at each check the screen (the places each paint puts
// there, from the image as it is at that moment) is set against the image,
// and then against the picture a full redraw draws. The comparison is within
// one run, so it holds whatever fonts the machine has.
#include <gtest/gtest.h>

#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPaintEvent>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "graph/full_redraw.h"
#include "graph/graph_records.h"
#include "graph/mouse.h"
#include "link/display_format.h"
#include "link/frontend.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/picture_scene.h"
#include "tests/qt_app.h"

namespace qv {
namespace {

using testing::Device;

// Keeps a copy of what the screen shows: each paint of the picture puts the
// places it repaints there, from the image as it is at that moment.
class ScreenCopy : public QObject {
 public:
  explicit ScreenCopy(PictureBox& pic) : pic_(pic) { pic.installEventFilter(this); }
  ~ScreenCopy() override { pic_.removeEventFilter(this); }
  const QImage& Screen() const { return screen_; }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::Paint) return false;
    const QImage& img = std::as_const(pic_).Image();
    if (img.size() != screen_.size()) {
      // A new size shows nothing of the old picture: what is not painted stays black.
      screen_ = QImage(img.size(), QImage::Format_RGB32);
      screen_.fill(Qt::black);
    }
    for (const QRect& r : static_cast<QPaintEvent*>(e)->region()) {
      const QRect in = r & img.rect();
      for (int y = in.top(); y <= in.bottom(); ++y) {
        std::memcpy(screen_.scanLine(y) + in.left() * 4, img.constScanLine(y) + in.left() * 4,
                    static_cast<size_t>(in.width()) * 4);
      }
    }
    return false;
  }

 private:
  PictureBox& pic_;
  QImage screen_;
};

// Where two pictures of one size first differ, and how many pixels do.
std::string Difference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  int n = 0;
  QPoint first(-1, -1);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) == b.pixel(x, y)) continue;
      if (n++ == 0) first = QPoint(x, y);
    }
  }
  return std::to_string(n) + " pixels differ, the first at " + std::to_string(first.x()) + "," +
         std::to_string(first.y());
}

class RedrawPictures : public ::testing::Test {
 protected:
  RedrawPictures()
      : app_((testing::EnsureQtApp(), 0)), forms(*state), form(forms.form1()), pic(*form.PicGraph) {}

  void SetUp() override {
    testing::SetUpPictureScene(*state);
    form.setAttribute(Qt::WA_DontShowOnScreen);
    pic.setFixedSize(1000, 700);
    form.show();
    // The controls below the graph keep to the window's bottom edge: a window
    // this tall leaves the whole fixed-size picture uncovered.
    form.resize(1100, 900);
    for (int i = 1; i <= 1024; ++i) testing::Measure(*state, Device{0}, i);
    screen = std::make_unique<ScreenCopy>(pic);
    // The second redraw starts from the pen and font the first leaves set, as every later one does.
    RedrawGraphs(forms, kFalse);
    RedrawGraphs(forms, kTrue);
  }
  void TearDown() override {
    screen.reset();
    form.hide();
  }

  // Points first..last of a sweep of `device` as the parsers hand them over,
  // with a partial redraw every ten points and at the last point of the
  // sweep (checks come right after one).
  void Sweep(const Device& device, int first = 1, int last = 1024) {
    Frontend& fe = forms.frontend();
    DisplayConverter& conv = form.engine().display;
    for (int k = first; k <= last; ++k) {
      testing::Measure(*state, device, k);
      testing::StoreSweepPoint(*state, fe, conv, k);
      if (k % 10 == 0 || k == 1024) fe.PartialRedraw();
    }
  }

  // The screen shows the image, and the image is what a full redraw draws now.
  void Check(const std::string& what) {
    const QImage shown = screen->Screen().copy();
    const QImage drawn = std::as_const(pic).Image().copy();
    EXPECT_TRUE(shown == drawn) << what << ": the screen is not the image: " << Difference(shown, drawn);
    RedrawGraphs(forms, kTrue);
    const QImage full = std::as_const(pic).Image().copy();
    EXPECT_TRUE(drawn == full) << what << ": partial redraws differ from a full redraw: " << Difference(drawn, full);
    EXPECT_TRUE(screen->Screen() == full) << what << ": the screen after the full redraw";
  }

  int app_;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms;
  Form1& form;
  PictureBox& pic;
  std::unique_ptr<ScreenCopy> screen;
};

TEST_F(RedrawPictures, PartialRedrawsShowWhatAFullRedrawDraws) {
  Graph& gr = forms.graph();
  struct Step {
    const char* what;
    std::function<void()> run;
  };
  const Step steps[] = {
      {"a few points into a sweep", [&] { Sweep(Device{1}, 1, 50); }},
      {"half a sweep", [&] { Sweep(Device{1}, 51, 510); }},
      {"a whole sweep", [&] { Sweep(Device{1}); }},
      {"two sweeps of different devices", [&] { Sweep(Device{2}), Sweep(Device{3}); }},
      {"a marker moves between partial redraws",
       [&] {
         Sweep(Device{1}, 1, 300);
         for (int g = 0; g <= 3; ++g) gr.GraphMarkers(g, 1).Point = 250;
         Sweep(Device{1}, 301, 700);
       }},
      {"a marker dragged during a sweep",
       [&] {
         Sweep(Device{2}, 1, 400);
         gr.MarkerDragActive = 1;
         gr.DragGraph = 2;
         DragMarker(forms, 700, 200);
         Sweep(Device{2}, 401, 1024);
       }},
      {"the delta reference goes and comes",
       [&] {
         for (int g = 0; g <= 3; ++g) gr.GraphMarkers(g, 2).State = 0;
         Sweep(Device{1}, 1, 200);
         for (int g = 0; g <= 3; ++g) gr.GraphMarkers(g, 2).State = 3;
         Sweep(Device{1}, 201, 1024);
       }},
      {"the picture grows during a sweep",
       [&] {
         Sweep(Device{3}, 1, 333);
         pic.setFixedSize(1002, 701);
         Sweep(Device{3}, 334, 1024);
       }},
      {"the picture shrinks during a sweep",
       [&] {
         Sweep(Device{1}, 1, 600);
         pic.setFixedSize(820, 560);
         Sweep(Device{1}, 601, 1024);
       }},
  };
  for (const Step& s : steps) {
    s.run();
    Check(s.what);
  }
}

// The layouts of one and two graphs, alone and with a sweep.
TEST_F(RedrawPictures, EveryLayoutShowsWhatAFullRedrawDraws) {
  for (const char* layout : {"one", "one-two", "three-four", "all"}) {
    state->display.ChannelLayout = layout;
    RedrawGraphs(forms, kTrue);
    RedrawGraphs(forms, kTrue);
    Sweep(Device{1}, 1, 700);
    Check(layout);
  }
}

}  // namespace
}  // namespace qv
