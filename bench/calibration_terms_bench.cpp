// The twelve-term computations of the library for a plan of 1024 points:
// both kits (with load tables) and the one-kit type with a characterised
// through, each from the raw standards as the measurements leave them.
// Reported in milliseconds.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "automation/cal_terms.h"

namespace {

// Each timed run starts from the same inputs. The constructor fills the state once and keeps
// copies of the measured standards and the preset terms in raw and rawTerms. Reset copies them
// back, because the compute call leaves its results in s->cal.Terms.
struct Calibration {
  std::unique_ptr<qv::State> s = std::make_unique<qv::State>();
  qv::lib::ThroughReflections thru;
  qv::Measurement raw;
  qv::ErrorTerms rawTerms;

  Calibration() {
    qv::Settings& st = s->settings;
    st.NumPoints = 1024;
    st.StartFreq = 3e6;
    st.FreqStep = 3e6;
    qv::CalKit& k = s->kit;
    k.Kit1OpenC0 = k.Kit2OpenC0 = 4e-14;
    k.Kit1OpenC1 = k.Kit2OpenC1 = 1e-25;
    k.Kit1OffsetDelay = k.Kit2OffsetDelay = 30e-12f;
    k.LoadDataPresent1 = k.LoadDataPresent2 = k.ThruDataPresent = qv::kTrue;
    // The load and through tables have 101 rows, from 1 MHz in 31 MHz steps. Row 101 sits at 1e6 +
    // 100 × 31e6 = 3.101 GHz, above the plan's last point at 3e6 + 1023 × 3e6 = 3.072 GHz.
    for (int r = 1; r <= 101; ++r) {
      const float f = 1e6f + (r - 1) * 31e6f;
      k.LoadStdData1(r, 1) = k.LoadStdData2(r, 1) = f;
      k.LoadStdData1(r, 2) = k.LoadStdData2(r, 2) = 0.01f * std::sin(r * 0.1f);
      k.LoadStdData1(r, 3) = k.LoadStdData2(r, 3) = 0.01f * std::cos(r * 0.1f);
      k.ThruStdData(r, 1) = f;
      // Through-table columns 4 and 6 are held at 0.9. Columns 2, 3, 5, 7, 8 and 9 get small
      // values that vary with both row and column.
      for (int c = 2; c <= 9; ++c) k.ThruStdData(r, c) = (c == 4 || c == 6) ? 0.9f : 0.02f * std::sin(r * 0.05f * c);
    }
    qv::Measurement& m = s->meas;
    qv::ErrorTerms& t = s->cal.Terms;
    // The arrays are indexed 1 to 1024, matching NumPoints. The open is a unit phasor at angle i ×
    // 0.01 rad and the short is its negative. Load, isolation, transmission, crosstalk and through
    // reflections stay constant over frequency.
    for (int i = 1; i <= 1024; ++i) {
      const double a = i * 0.01;
      m.StdOpen1Re[i] = m.StdOpen2Re[i] = std::cos(a), m.StdOpen1Im[i] = m.StdOpen2Im[i] = std::sin(a);
      m.StdShort1Re[i] = m.StdShort2Re[i] = -std::cos(a), m.StdShort1Im[i] = m.StdShort2Im[i] = -std::sin(a);
      m.StdLoad1Re[i] = m.StdLoad2Re[i] = 0.05, m.StdLoad1Im[i] = m.StdLoad2Im[i] = 0.01;
      m.IsoRefl1Re[i] = m.IsoRefl2Re[i] = 0.5, m.IsoRefl1Im[i] = m.IsoRefl2Im[i] = 0.2;
      t.ETFRe[i] = t.ETRRe[i] = 0.8, t.ETFIm[i] = t.ETRIm[i] = 0.3;
      t.EXFRe[i] = t.EXRRe[i] = 1e-4;
      thru.ThruS11Re[i] = thru.ThruS22Re[i] = 0.1, thru.ThruS11Im[i] = thru.ThruS22Im[i] = 0.05;
    }
    // The snapshot is taken after the whole fill, so Reset restores both standards and preset
    // terms together.
    raw = m;
    rawTerms = t;
  }
  void Reset() {
    s->meas = raw;
    s->cal.Terms = rawTerms;
  }
};

void BM_TwelveTermsTwoKits(benchmark::State& state) {
  Calibration c;
  // Only the two-kit run sets this isolation method. The one-kit run keeps the State's default.
  c.s->cal.IsolationMethod = 2;
  for (auto _ : state) {
    // Restoring the inputs copies every array, so it happens with the timer paused and only the
    // computation is measured.
    state.PauseTiming();
    c.Reset();
    state.ResumeTiming();
    qv::lib::LibComputeAllTerms(*c.s, c.thru);
    // Point 1024's result is the last one written, and reading it keeps the computation from being
    // optimised away.
    benchmark::DoNotOptimize(c.s->cal.Terms.ETFRe[1024]);
  }
}
BENCHMARK(BM_TwelveTermsTwoKits)->Unit(benchmark::kMillisecond);

void BM_TwelveTermsOneKitCharacterisedThrough(benchmark::State& state) {
  Calibration c;
  for (auto _ : state) {
    state.PauseTiming();
    c.Reset();
    state.ResumeTiming();
    qv::lib::LibComputeAllNTerms(*c.s, c.thru);
    benchmark::DoNotOptimize(c.s->cal.Terms.ETFRe[1024]);
  }
}
BENCHMARK(BM_TwelveTermsOneKitCharacterisedThrough)->Unit(benchmark::kMillisecond);

}  // namespace
