// The library's measurement path: decoding and correction of a full
// 1024-point two-port reply (36 bytes a point, 3.125 ms on the line at
// 115200 baud), and reading the result back through the C interface. A
// client that reads all 1024 points of four parameters after each sweep
// must take well under the time of the sweep itself.
//
// Counters: per_point (seconds of decoding per point), wire_per_point,
// wire_over_processing; for the read-back, calls_per_sweep_time (how many
// complete four-parameter read-backs fit into one sweep's line time).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>

#include "automation/context.h"
#include "automation/measurement.h"
#include "automation/quorlink2_c.h"

namespace {

using C = std::complex<double>;

constexpr int kPoints = 1024;
constexpr double kWireSecondsPerPoint = 36 * 10 / 115200.0;

void PutWord(std::string& s, double volts) {
  const long w = std::lround((volts + 2.5) / 4.999924 * 65535);
  s += static_cast<char>((w >> 16) & 0xFF);
  s += static_cast<char>((w >> 8) & 0xFF);
  s += static_cast<char>(w & 0xFF);
}

// The calling thread's library context with a 1024-point plan, a full
// two-port calibration in use and a measured-looking result.
qv::lib::Context& Prepared() {
  qv::lib::ResetThreadContext();
  qv::lib::Context& c = *qv::lib::ThreadContext();
  qv::lib::InitVariables(*c.state);
  qv::State& st = c.state->shared;
  st.settings.NumPoints = kPoints;
  st.settings.StartFreq = 3e6;
  st.settings.FreqStep = 3e6;
  st.settings.RenormOn = qv::kTrue;
  st.settings.SystemZ0 = 75;
  c.pointYield = [] {};
  qv::ErrorTerms& t = st.cal.Terms;
  for (int k = 1; k <= kPoints; ++k) {
    const double w = 2 * std::numbers::pi * (3e6 * k);
    for (int a = 0; a < qv::ErrorTerms::kCount; a += 2) {
      const bool tracking = a == 2 || a == 8 || a == 14 || a == 20;
      const C v = std::polar(tracking ? 0.9 : 0.05, a - w * 1e-9);
      (*t.All(a))[k] = v.real();
      (*t.All(a + 1))[k] = v.imag();
    }
  }
  return c;
}

std::string FullReply() {
  std::string s;
  for (int p = 0; p < kPoints; ++p) {
    const double w = 2 * std::numbers::pi * 3e6 * (p + 1);
    const C ref = std::polar(0.89, -w * 0.9e-9);
    const C s11 = std::polar(0.6, -w * 0.3e-9), s21 = std::polar(0.5, -w * 2e-9);
    const C s12 = std::polar(0.5, -w * 2e-9), s22 = std::polar(0.4, -w * 0.4e-9);
    for (const auto& [a, b] : {std::pair{s21, s11}, std::pair{s22, s12}}) {
      PutWord(s, ref.real());
      PutWord(s, (ref * a).real());
      PutWord(s, (ref * b).real());
      PutWord(s, ref.imag());
      PutWord(s, (ref * a).imag());
      PutWord(s, (ref * b).imag());
    }
  }
  return s;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_DecodeFullTwoPortReply(benchmark::State& state) {
  qv::lib::Context& c = Prepared();
  const std::string reply = FullReply();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(qv::lib::ProcessAllData(c, reply));
  const double perPoint = Seconds(start) / (double(state.iterations()) * kPoints);
  state.SetItemsProcessed(state.iterations() * kPoints);
  state.counters["per_point"] = perPoint;
  state.counters["wire_per_point"] = kWireSecondsPerPoint;
  state.counters["wire_over_processing"] = kWireSecondsPerPoint / perPoint;
}
BENCHMARK(BM_DecodeFullTwoPortReply)->Unit(benchmark::kMillisecond);

void BM_GetDataThroughTheCInterface(benchmark::State& state) {
  Prepared();
  ql2_object* q = ql2_create();
  for (auto _ : state) {
    char* r = nullptr;
    benchmark::DoNotOptimize(ql2_GetData(q, ql2_text("S21"), ql2_text("LOGMAG"), ql2_integer(512), &r));
    ql2_free(r);
  }
  ql2_destroy(q);
}
BENCHMARK(BM_GetDataThroughTheCInterface)->Unit(benchmark::kMicrosecond);

void BM_ReadBackFourParameters(benchmark::State& state) {
  qv::lib::Context& c = Prepared();
  qv::lib::ProcessAllData(c, FullReply());
  ql2_object* q = ql2_create();
  const char* params[] = {"S11", "S21", "S12", "S22"};
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (const char* p : params)
      for (short k = 1; k <= kPoints; ++k) {
        char* r = nullptr;
        ql2_GetData(q, ql2_text(p), ql2_text("REAL"), ql2_integer(k), &r);
        ql2_free(r);
      }
  }
  const double perReadBack = Seconds(start) / double(state.iterations());
  state.counters["read_back_seconds"] = perReadBack;
  state.counters["calls_per_sweep_time"] = kPoints * kWireSecondsPerPoint / perReadBack;
  ql2_destroy(q);
}
BENCHMARK(BM_ReadBackFourParameters)->Unit(benchmark::kMillisecond);

}  // namespace
