// Drawing of the graph picture: the full redraw of four 1024-point graphs,
// and the drawing work of one whole 1024-point sweep (the partial redraw
// every ten points). What counts is what the user feels: a full redraw
// well within a frame, and a sweep's drawing a small share of the time the
// line takes to bring the sweep (`of_line_time`).
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "graph/full_redraw.h"
#include "graph/graph_records.h"
#include "link/display_format.h"
#include "link/frontend.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "tests/picture_scene.h"

namespace qv {
namespace {

double NowUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The scene of the picture test on a 1000 x 700 picture, fully drawn once.
struct Scene {
  Scene() {
    testing::SetUpPictureScene(*state);
    PictureBox& pic = *forms.form1().PicGraph;
    pic.Image() = QImage(1000, 700, QImage::Format_RGB32);
    pic.StoreBackground();
    for (int i = 1; i <= 1024; ++i) testing::Measure(*state, testing::Device{0}, i);
    RedrawGraphs(forms, kFalse);
    RedrawGraphs(forms, kTrue);
  }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

void BM_FullRedrawFourGraphs(benchmark::State& bs) {
  Scene scene;
  double best = 1e300;
  for (auto _ : bs) {
    const double t0 = NowUs();
    RedrawGraphs(scene.forms, kTrue);
    const double us = NowUs() - t0;
    bs.SetIterationTime(us / 1e6);
    best = std::min(best, us);
  }
  bs.counters["best_ms"] = best / 1000;
}
BENCHMARK(BM_FullRedrawFourGraphs)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// One whole sweep: only the partial redraws are timed, not the conversion
// of the points into the channels.
void BM_SweepDrawing(benchmark::State& bs) {
  Scene scene;
  State& st = *scene.state;
  Frontend& fe = scene.forms.frontend();
  DisplayConverter& conv = scene.forms.form1().engine().display;
  double best = 1e300;
  int sweep = 0;
  for (auto _ : bs) {
    const testing::Device device{++sweep % 2};
    double drawing = 0;
    for (int k = 1; k <= 1024; ++k) {
      testing::Measure(st, device, k);
      testing::StoreSweepPoint(st, fe, conv, k);
      if (k % 10 != 0 && k != 1024) continue;
      const double t0 = NowUs();
      fe.PartialRedraw();
      drawing += NowUs() - t0;
    }
    bs.SetIterationTime(drawing / 1e6);
    best = std::min(best, drawing);
  }
  // The line brings a 1024-point sweep in 36 bytes per point at 115200 baud.
  const double lineUs = 1024 * 36 * 10 / 115.2 * 1000;
  bs.counters["best_ms"] = best / 1000;
  bs.counters["of_line_time"] = best / lineUs;
}
BENCHMARK(BM_SweepDrawing)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
