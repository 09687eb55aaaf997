// Drawing of the graph picture: the full redraw of four 1024-point graphs,
// and the drawing work of one whole 1024-point sweep (the partial redraw
// every ten points), each next to a plain QPainter anchor measured in the
// same run: the background fill, the four frames and the four data
// polylines drawn once with one pen. `over_anchor` is the mean time of the
// program's path divided by the anchor's best; `best_over_anchor` divides
// the best of each, which a loaded machine disturbs less; for sweeps,
// `later_over_anchor` leaves out the first sweep.
#include <benchmark/benchmark.h>

#include <QApplication>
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
#include "mainwindow/forms.h"
#include "platform/canvas.h"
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

// The plain drawing of the same frame: fill, four frames, four polylines.
double AnchorUs(const Graph& gr, const Settings& set) {
  QImage img(1000, 700, QImage::Format_RGB32);
  std::vector<std::vector<QPoint>> lines(4);
  for (int g = 0; g <= 3; ++g) {
    const TraceRec& t = gr.TraceBuf(g, kDataSlot);
    for (int i = 1; i <= t.NumPoints; ++i) lines[g].emplace_back(t.PX[i], t.PY[i]);
  }
  double best = 1e300;
  for (int run = 0; run < 30; ++run) {
    const double t0 = NowUs();
    {
      QPainter p(&img);
      p.fillRect(img.rect(), Canvas::ToQColor(set.ColourBackground));
      p.setPen(QPen(Canvas::ToQColor(set.ColourOutline), 1));
      for (int g = 0; g <= 3; ++g) {
        const GraphSetupRec& r = gr.GraphSetup[g];
        p.drawRect(QRect(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top));
      }
      p.setPen(QPen(Canvas::ToQColor(set.ColourDataTrace), 1));
      for (const auto& l : lines) p.drawPolyline(l.data(), static_cast<int>(l.size()));
    }
    best = std::min(best, NowUs() - t0);
  }
  return best;
}

void BM_PlainAnchor(benchmark::State& bs) {
  Scene scene;
  double us = 0;
  for (auto _ : bs) {
    us = AnchorUs(scene.forms.graph(), scene.state->settings);
    bs.SetIterationTime(us / 1e6);
  }
  bs.counters["anchor_ms"] = us / 1000;
}
BENCHMARK(BM_PlainAnchor)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_FullRedrawFourGraphs(benchmark::State& bs) {
  Scene scene;
  const double anchor = AnchorUs(scene.forms.graph(), scene.state->settings);
  double total = 0, best = 1e300;
  int n = 0;
  for (auto _ : bs) {
    const double t0 = NowUs();
    RedrawGraphs(scene.forms, kTrue);
    const double us = NowUs() - t0;
    bs.SetIterationTime(us / 1e6);
    total += us, ++n;
    best = std::min(best, us);
  }
  bs.counters["anchor_ms"] = anchor / 1000;
  bs.counters["over_anchor"] = total / n / anchor;
  bs.counters["best_over_anchor"] = best / anchor;
}
BENCHMARK(BM_FullRedrawFourGraphs)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// One whole sweep: only the partial redraws are timed, not the conversion
// of the points into the channels.
void BM_SweepDrawing(benchmark::State& bs) {
  Scene scene;
  State& st = *scene.state;
  Frontend& fe = scene.forms.frontend();
  DisplayConverter& conv = scene.forms.form1().engine().display;
  const double anchor = AnchorUs(scene.forms.graph(), st.settings);
  double total = 0, best = 1e300, first = 0;
  int n = 0, sweep = 0;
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
    total += drawing, ++n;
    best = std::min(best, drawing);
    if (n == 1) first = drawing;
  }
  bs.counters["anchor_ms"] = anchor / 1000;
  bs.counters["over_anchor"] = total / n / anchor;
  bs.counters["best_over_anchor"] = best / anchor;
  // The first sweep also pays what is done once: the spare image's pages,
  // the first check of each text's kept glyphs.
  if (n > 1) bs.counters["later_over_anchor"] = (total - first) / (n - 1) / anchor;
}
// As many sweeps as the anchor's runs, so that the two bests are taken alike.
BENCHMARK(BM_SweepDrawing)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
