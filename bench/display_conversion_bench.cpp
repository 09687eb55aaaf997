// Routing and display conversion of a full sweep: 1024 points of all four
// S-parameters into the four channels of the "all" layout, as the
// all-parameter sweep parser hands them over.

#include <benchmark/benchmark.h>

#include <array>
#include <complex>
#include <memory>
#include <numbers>

#include "link/display_format.h"

namespace {

// The front end draws nothing. It sums every stored value into sink so the stores have an
// observable effect, and it reports smoothing as the smooth flag says.
struct NullGraph : qv::Frontend {
  bool smooth = false;
  double sink = 0;
  void StoreTracePoint(int, int, int, double value, double) override { sink += value; }
  bool SmoothOnSelected() const override { return smooth; }
};

// The points array has 1025 rows so it can be indexed 1 to 1024 like the state's arrays; row 0
// stays zero.
struct Sweep {
  std::unique_ptr<qv::State> st = std::make_unique<qv::State>();
  std::unique_ptr<qv::DisplayConverter> conv = std::make_unique<qv::DisplayConverter>();
  NullGraph fe;
  std::array<std::array<std::complex<double>, 4>, 1025> points{};

  explicit Sweep(const char* fourthFormat) {
    qv::Settings& s = st->settings;
    s.StartFreq = 3e6;
    s.FreqStep = 3e6;
    s.NumPoints = 1024;
    s.TdT1 = -5;
    s.TdT2 = 161.667;
    // The time-domain span is spread over 1024 points: (161.667 − (−5)) / 1023 ≈ 0.163 per step.
    s.TdStep = (s.TdT2 - s.TdT1) / 1023;
    s.TdWindow = "KaiserB";
    s.TdKaiserOrder = 6;
    s.TdDcMode = "Auto";
    st->display.ChannelLayout = "all";
    st->display.DisplayMode = "Data";
    Show(1, "S11", "LogMag", "dB");
    Show(2, "S21", "Phase", "deg");
    Show(3, "S12", "Group Delay", "ns");
    // Channel 4 shows S22 in the format passed in. "SWR" and "TD" are the two cases benchmarked.
    Show(4, "S22", fourthFormat, "U");
    for (int p = 1; p <= 1024; ++p) {
      // Point p is at p × 3e6 Hz, matching StartFreq + (p − 1) × FreqStep. A phase of −w × τ makes
      // each parameter a pure delay of 1, 4, 4 and 2 ns. For example, at p = 1, S21's phase is
      // about −0.075 rad.
      const double w = 2 * std::numbers::pi * p * 3e6;
      points[p] = {std::polar(0.3, -w * 1e-9), std::polar(0.9, -w * 4e-9), std::polar(0.9, -w * 4e-9),
                   std::polar(0.2, -w * 2e-9)};
    }
  }
  void Show(int c, const char* param, const char* format, const char* units) {
    st->display.Channels[c].Param = param;
    st->display.Channels[c].Format = format;
    st->display.Channels[c].Units = units;
  }
  // The loop is point-major: all four parameters of a point are routed before the next point, in
  // the order the sweep parser delivers them.
  void Run() {
    static const char* const kParams[] = {"S11", "S21", "S12", "S22"};
    for (int p = 1; p <= 1024; ++p)
      for (int k = 0; k < 4; ++k)
        conv->StorePointAllChannels(*st, fe, points[p][k].real(), points[p][k].imag(), p, kParams[k], 0);
  }
};

void BM_DisplaySweep(benchmark::State& state) {
  Sweep sweep("SWR");
  for (auto _ : state) sweep.Run();
  benchmark::DoNotOptimize(sweep.fe.sink);
  // Each iteration converts 1024 points times four parameters, so 4096 items.
  state.SetItemsProcessed(state.iterations() * 1024 * 4);
}
BENCHMARK(BM_DisplaySweep)->Unit(benchmark::kMicrosecond);

void BM_DisplaySweepSmoothed(benchmark::State& state) {
  Sweep sweep("SWR");
  // Smoothing applies only when both a nonzero percentage is set and the front end reports it on
  // for the selected trace.
  sweep.st->settings.SmoothPercent = 5;
  sweep.fe.smooth = true;
  for (auto _ : state) sweep.Run();
  benchmark::DoNotOptimize(sweep.fe.sink);
  state.SetItemsProcessed(state.iterations() * 1024 * 4);
}
BENCHMARK(BM_DisplaySweepSmoothed)->Unit(benchmark::kMicrosecond);

void BM_DisplaySweepWithTimeDomain(benchmark::State& state) {
  // The fourth channel in time-domain format draws on the window, DC mode and span settings made
  // in the constructor.
  Sweep sweep("TD");
  for (auto _ : state) sweep.Run();
  benchmark::DoNotOptimize(sweep.fe.sink);
  state.SetItemsProcessed(state.iterations() * 1024 * 4);
}
BENCHMARK(BM_DisplaySweepWithTimeDomain)->Unit(benchmark::kMicrosecond);

// The conversion of a full redraw: each parameter's whole trace at once, next
// to BM_DisplaySweep's point-by-point routing of the same points; the formats
// stored as converted run one loop per channel, the group delay still goes
// point by point.
void BM_DisplayWholeTraces(benchmark::State& state) {
  Sweep sweep("SWR");
  static const char* const kParams[] = {"S11", "S21", "S12", "S22"};
  // Splitting the points into per-parameter real and imaginary traces happens once, outside the
  // timed loop. The traces are heap-allocated and indexed 1 to 1024.
  auto re = std::make_unique<std::array<qv::PointArray, 4>>(),
       im = std::make_unique<std::array<qv::PointArray, 4>>();
  for (int p = 1; p <= 1024; ++p) {
    for (int k = 0; k < 4; ++k)
      (*re)[k][p] = sweep.points[p][k].real(), (*im)[k][p] = sweep.points[p][k].imag();
  }
  for (auto _ : state) {
    // One call per parameter passes that parameter's whole 1024-point trace, against 4096
    // single-point calls in BM_DisplaySweep.
    for (int k = 0; k < 4; ++k)
      sweep.conv->StoreTraceAllChannels(*sweep.st, sweep.fe, (*re)[k], (*im)[k], 1024, kParams[k], 0);
  }
  benchmark::DoNotOptimize(sweep.fe.sink);
  state.SetItemsProcessed(state.iterations() * 1024 * 4);
}
BENCHMARK(BM_DisplayWholeTraces)->Unit(benchmark::kMicrosecond);

}  // namespace
