// A continuous 1024-point full two-port measurement against the emulator
// paced like the real line: the processor time the program's thread uses
// per wall-clock second, and how much longer a sweep cycle (trigger to
// trigger) takes than the instrument needs to stream one sweep.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "emulator/emulator.h"
#include "graph/full_redraw.h"
#include "link/display_format.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/sweep_loops.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/instrument_tables.h"
#include "mainwindow/program_forms.h"
#include "platform/clock.h"
#include "platform/serial_port.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Counts points and stops after the wanted number of sweeps.
class StopAfter : public Frontend {
 public:
  StopAfter(State& s, int points) : s_(s), points_(points) {}
  void DoEvents() override {
    if (++seen_ == points_) s_.run.SweepOn = kFalse;
  }

 private:
  State& s_;
  int points_;
  int seen_ = 0;
};

// The real windows' front end, stopping after the wanted number of points.
class WindowsStopAfter : public Frontend {
 public:
  WindowsStopAfter(Frontend& w, State& s, int points) : w_(w), stop_(s, points) {}
  void SetStatusPanel(int p, const std::string& t) override { w_.SetStatusPanel(p, t); }
  std::string StatusPanel(int p) const override { return w_.StatusPanel(p); }
  void RepaintStatusBar() override { w_.RepaintStatusBar(); }
  void SetTimerEnabled(int t, bool on) override { w_.SetTimerEnabled(t, on); }
  bool TimerEnabled(int t) const override { return w_.TimerEnabled(t); }
  bool AverOnSelected() const override { return w_.AverOnSelected(); }
  bool SmoothOnSelected() const override { return w_.SmoothOnSelected(); }
  bool HoldOffSelected() const override { return w_.HoldOffSelected(); }
  void ShowNotice(Notice n, bool show) override { w_.ShowNotice(n, show); }
  void StoreTracePoint(int p, int g, int s, double v, double im) override { w_.StoreTracePoint(p, g, s, v, im); }
  void PartialRedraw() override { w_.PartialRedraw(); }
  void RedrawGraphs(bool keep) override { w_.RedrawGraphs(keep); }
  void DoEvents() override {
    w_.DoEvents();
    stop_.DoEvents();
  }

 private:
  Frontend& w_;
  StopAfter stop_;
};

void BM_ContinuousAllSweep(benchmark::State& bs) {
  constexpr int kSweeps = 3;
  const bool windows = bs.range(0) != 0;
  testing::TempRoot root;
  testing::IsolatePorts();
  emu::Emulator emu;
  testing::AssignPort(1, emu.start());
  auto state = std::make_unique<State>();
  ApplyDefaults(*state);
  state->settings.NumPoints = 1024;
  state->settings.StartFreq = 3e6;
  state->settings.FreqStep = 3e6;
  state->instrument.FirmwareVersion = "1.0";  // let the last sweep run to its end
  auto port = MakeSerialPort();
  port->SetPortNumber(1);
  port->SetSettings(kLineSettings);
  SerialLink link(*port, state->link);
  Frontend quiet;
  auto display = std::make_unique<DisplayConverter>();
  Engine setup{*state, link, quiet, *display};
  ReadInstrumentCalData(setup, root.program() / "RXCal.dat", [](int) {});
  LoadFreqSweep(setup);
  MeasureRxOffset(setup);
  for (int i = 1; i <= kMaxPoints; ++i) {
    ErrorTerms& t = state->cal.Terms;
    t.ERFRe[i] = t.ERRRe[i] = t.ETFRe[i] = t.ETRRe[i] = 1;
  }
  state->cal.CalPresent = state->cal.Cal12TermOn = kTrue;
  // Four channels showing the four parameters, as an engineer would watch them.
  const char* params[] = {"S11", "S21", "S12", "S22"};
  for (int ch = 1; ch <= 4; ++ch) {
    state->display.Channels[ch].Param = params[ch - 1];
    state->display.Channels[ch].Format = ch == 1 ? "Smith" : "LogMag";
  }
  state->display.ChannelLayout = "all";
  emu.setPacing(emu::Pacing::realTime());

  // With the real windows shown (offscreen): the graphs drawn as the sweep runs.
  std::unique_ptr<ProgramForms> forms;
  if (windows) {
    forms = std::make_unique<ProgramForms>(*state);
    forms->form1().show();
    RedrawGraphs(*forms, kTrue);
  }

  for (auto _ : bs) {
    StopAfter plain(*state, kSweeps * 1024);
    std::unique_ptr<WindowsStopAfter> shown;
    if (windows) shown = std::make_unique<WindowsStopAfter>(forms->frontend(), *state, kSweeps * 1024);
    Frontend& ui = windows ? static_cast<Frontend&>(*shown) : plain;
    Engine e{*state, link, ui, *display};
    emu.clearTranscript();
    state->run.SweepIdle = kFalse;
    const double wall0 = NowMs(), cpu0 = ThreadCpuMs();
    MeasureAll(e);
    const double wall = NowMs() - wall0, cpu = ThreadCpuMs() - cpu0;
    std::vector<double> triggers;
    for (const auto& c : emu.transcript())
      if (c.name == "A") triggers.push_back(c.timeMs);
    const double cycle = triggers.size() >= 2 ? (triggers.back() - triggers.front()) / (triggers.size() - 1) : 0;
    // The line carries 36 bytes per point at 10 bits per byte; the first
    // point's dwell comes before its bytes.
    const double stream = 1024 * 36 * 10 / 115.2 + 2 * (0.5 + 0.02);
    bs.SetIterationTime(wall / 1000);
    bs.counters["cpu_per_wall"] = cpu / wall;
    bs.counters["cycle_ms"] = cycle;
    bs.counters["stream_ms"] = stream;
    bs.counters["cycle_over_stream"] = cycle / stream - 1;
  }
}
BENCHMARK(BM_ContinuousAllSweep)->ArgName("windows")->Arg(0)->Arg(1)->UseManualTime()->Iterations(1)->Unit(
    benchmark::kMillisecond);

}  // namespace
}  // namespace qv
