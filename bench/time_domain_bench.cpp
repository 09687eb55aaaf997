// Time-domain transform of one 1024-point sweep, as run at the last point of
// every sweep of a "TD" channel.

#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
#include <memory>
#include <numbers>

#include "link/time_domain.h"

namespace {

// A lossy line of 20 ns seen on the 3 MHz grid.
std::unique_ptr<qv::TimeDomain> LoadedTransform() {
  auto td = std::make_unique<qv::TimeDomain>();
  for (int i = 1; i <= qv::kTdBins; ++i) {
    const std::complex<double> h = std::polar(0.7, -2 * std::numbers::pi * i * 3e6 * 20e-9);
    td->TdInRe[i] = h.real();
    td->TdInIm[i] = h.imag();
  }
  return td;
}

const char* const kWindows[] = {"Rect", "RaisedCos", "KaiserB"};

void BM_TimeDomainTransform(benchmark::State& state) {
  auto td = LoadedTransform();
  const char* window = kWindows[state.range(0)];
  state.SetLabel(window);
  for (auto _ : state) {
    td->TimeDomainTransform(window, "Auto", 6, 50);
    benchmark::DoNotOptimize(td->TdStepResp[1000]);
  }
}
BENCHMARK(BM_TimeDomainTransform)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// Everything a "TD" trace needs: transform, spline fit and 1024 display times.
void BM_TimeDomainTrace(benchmark::State& state) {
  auto td = LoadedTransform();
  const double t1 = -5, step = (161.667 - t1) / 1023;
  for (auto _ : state) {
    td->TimeDomainTransform("KaiserB", "Auto", 6, 50);
    td->SplineSetup();
    double sum = 0;
    for (int i = 1; i <= 1024; ++i) sum += td->SplineEvaluate(static_cast<float>(((i - 1) * step + t1) * 1e-9));
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_TimeDomainTrace)->Unit(benchmark::kMicrosecond);

}  // namespace
