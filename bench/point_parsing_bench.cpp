// Decoding, 12-term correction and routing of a full 1024-point "A" sweep,
// four channels showing the four S-parameters. The instrument needs 36 bytes
// per point, 3.125 ms at 115200 baud (ten bits per byte); the parser must
// take only a small part of that, since the user interface runs in between.
//
// Counters: per_point is the processing time of one point (seconds),
// wire_per_point the line time of its record, wire_over_processing how many
// times the processing fits into the line time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <string>

#include "link/engine.h"
#include "link/point_parsers.h"
#include "platform/serial_port.h"

namespace {

using C = std::complex<double>;

constexpr int kPoints = 1024;
constexpr int kRecord = 36;
constexpr double kWireSecondsPerPoint = kRecord * 10 / 115200.0;

// The parser never talks to the instrument; the link only has to exist.
class NoPort : public qv::SerialPort {
 public:
  void SetPortNumber(int) override {}
  int PortNumber() const override { return 0; }
  bool SetSettings(std::string_view) override { return true; }
  void SetRtsHandshake(bool) override {}
  void SetBufferSizes(int, int) override {}
  bool Open() override { return false; }
  void Close() override {}
  bool IsOpen() const override { return false; }
  int BytesWaiting() override { return 0; }
  std::string ReadAll() override { return {}; }
  bool Write(std::string_view) override { return false; }
  bool WaitForBytes(int) override { return false; }
};

struct NullGraph : qv::Frontend {
  double sink = 0;
  void StoreTracePoint(int, int, int, double value, double im) override { sink += value + im; }
};

void PutWord(std::string& s, double volts) {
  const long w = std::lround((volts + 2.5) / 4.999924 * 65535);
  s += static_cast<char>((w >> 16) & 0xFF);
  s += static_cast<char>((w >> 8) & 0xFF);
  s += static_cast<char>(w & 0xFF);
}

struct AllSweep {
  std::unique_ptr<qv::State> st = std::make_unique<qv::State>();
  NoPort port;
  qv::SerialLink link{port, st->link};
  NullGraph ui;
  std::unique_ptr<qv::DisplayConverter> display = std::make_unique<qv::DisplayConverter>();
  qv::Engine e{*st, link, ui, *display};
  std::string stream;

  AllSweep() {
    qv::Settings& s = st->settings;
    s.NumPoints = kPoints;
    s.NumAverages = 1;
    s.StartFreq = 3e6;
    s.FreqStep = (3.08e9 - 3e6) / (kPoints - 1);
    s.SystemZ0 = 50;
    st->run.RedrawEvery = 10;
    st->display.ChannelLayout = "all";
    st->display.DisplayMode = "Data";
    Show(1, "S11", "LogMag", "dB");
    Show(2, "S21", "Phase", "deg");
    Show(3, "S12", "LogMag", "dB");
    Show(4, "S22", "Smith", "U");

    // Error terms of a plausible instrument, every array in use.
    qv::ErrorTerms& t = st->cal.Terms;
    for (int k = 1; k <= kPoints; ++k) {
      const double w = 2 * std::numbers::pi * (s.StartFreq + (k - 1) * s.FreqStep);
      for (int a = 0; a < qv::ErrorTerms::kCount; a += 2) {
        const bool tracking = a == 2 || a == 8 || a == 14 || a == 20;  // ERF, ETF, ERR, ETR
        const C v = std::polar(tracking ? 0.9 : 0.05, a - w * 1e-9);
        (*t.All(a))[k] = v.real();
        (*t.All(a + 1))[k] = v.imag();
      }
    }

    // A band-pass-like device seen by the receivers.
    for (int p = 0; p < kPoints; ++p) {
      const double w = 2 * std::numbers::pi * (s.StartFreq + p * s.FreqStep);
      const C ref = std::polar(0.89, -w * 0.9e-9);
      const C s11 = std::polar(0.6, -w * 0.3e-9), s21 = std::polar(0.5, -w * 2e-9);
      const C s12 = std::polar(0.5, -w * 2e-9), s22 = std::polar(0.4, -w * 0.4e-9);
      for (const auto& [a, b] : {std::pair{s21, s11}, std::pair{s22, s12}}) {
        PutWord(stream, ref.real());
        PutWord(stream, (ref * a).real());
        PutWord(stream, (ref * b).real());
        PutWord(stream, ref.imag());
        PutWord(stream, (ref * a).imag());
        PutWord(stream, (ref * b).imag());
      }
    }
  }
  void Show(int c, const char* param, const char* format, const char* units) {
    st->display.Channels[c].Param = param;
    st->display.Channels[c].Format = format;
    st->display.Channels[c].Units = units;
  }
};

// `seconds`: wall time of all iterations, measured around the loop.
void Report(benchmark::State& state, double seconds) {
  using benchmark::Counter;
  state.SetItemsProcessed(state.iterations() * kPoints);
  const double perPoint = seconds / (static_cast<double>(state.iterations()) * kPoints);
  state.counters["per_point"] = Counter(perPoint);
  state.counters["wire_per_point"] = Counter(kWireSecondsPerPoint);
  state.counters["wire_over_processing"] = Counter(kWireSecondsPerPoint / perPoint);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The whole sweep text at once.
void BM_AllSweepAtOnce(benchmark::State& state) {
  AllSweep sweep;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sweep.st->run.PointsDoneAll = 0;
    qv::ProcessAllData(sweep.e, sweep.stream);
  }
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sweep.ui.sink);
  Report(state, seconds);
}
BENCHMARK(BM_AllSweepAtOnce)->Unit(benchmark::kMicrosecond);

// As the sweep loop does it: the text grows by one record and the parser is
// called for it.
void BM_AllSweepPointByPoint(benchmark::State& state) {
  AllSweep sweep;
  std::string text;
  text.reserve(sweep.stream.size());
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    sweep.st->run.PointsDoneAll = 0;
    text.clear();
    for (int p = 0; p < kPoints; ++p) {
      text.append(sweep.stream, static_cast<size_t>(p) * kRecord, kRecord);
      qv::ProcessAllData(sweep.e, text);
    }
  }
  const double seconds = Seconds(start);
  benchmark::DoNotOptimize(sweep.ui.sink);
  Report(state, seconds);
}
BENCHMARK(BM_AllSweepPointByPoint)->Unit(benchmark::kMicrosecond);

}  // namespace
