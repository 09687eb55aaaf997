// The instrument tables read at start-up (228 EEPROM blocks, each after its
// own ready probe) against the emulator paced like the real line in both
// directions, side by side with a bare client making the same exchanges on
// the same emulator: what the program adds to what the line costs. The
// program runs as at start-up, its notice's progress bar shown (offscreen
// unless a display is given).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "bench/table_reads.h"
#include "emulator/emulator.h"
#include "emulator/pty_client.h"
#include "forms/notices.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/instrument_tables.h"
#include "mainwindow/program_forms.h"
#include "platform/clock.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

void BM_StartUpTableReads(benchmark::State& bs) {
  testing::TempRoot root;
  testing::IsolatePorts();
  emu::Emulator emu;
  const std::string path = emu.start();
  testing::AssignPort(1, path);
  emu.setPacing(emu::Pacing{true, false});

  auto state = std::make_unique<State>();
  ProgramForms forms{*state};
  Form1& f = forms.form1();
  ApplyDefaults(*state);
  f.MSComm1->SetPortNumber(1);
  f.MSComm1->SetSettings(kLineSettings);
  f.MSComm1->SetRtsHandshake(true);
  f.MSComm1->Open();
  f.show();
  EEPROMdata& notice = forms.eepromData();
  notice.ShowModeless();
  QApplication::processEvents();
  const std::filesystem::path rxCal = root.program() / "RXCal.dat";
  std::filesystem::create_directories(rxCal.parent_path());

  const Instrument& ins = state->instrument;
  std::vector<bench::TableBlock> blocks;
  for (long table : {static_cast<long>(ins.EepromLevel1Addr), static_cast<long>(ins.EepromLevel2Addr)})
    for (int i = 0; i < 75; ++i) blocks.push_back({64, table + 64L * i});
  for (int i = 0; i < 77; ++i) blocks.push_back({120, static_cast<long>(ins.EepromRxCalAddr) + 120L * i});
  blocks.push_back({1, static_cast<long>(ins.EepromRxDcAddr)});

  // Bytes on the line both ways: 228 probes of one byte and their answers,
  // 228 four-byte requests and their blocks.
  const double lineMs = (228 * (1 + 1 + 4) + 150 * 64 + 77 * 120 + 1) * bench::kLineByteMs;
  bench::RunTimes times;
  int run = 0;
  for (auto _ : bs) {
    const bench::RunWatch watch(emu);
    double program = 0, bare = 0;
    bool programFailed = false;
    int whole = 0;
    // The program, as its start-up does it.
    const auto runProgram = [&] {
      const double p0 = NowMs();
      ReadInstrumentCalData(f.engine(), rxCal, [&notice](int v) { notice.ProgressBar1->SetValue(v); });
      program = NowMs() - p0;
      programFailed = f.engine().link.NoResponse();
    };
    // A bare client on the same path.
    const auto runBare = [&] {
      emu::PtyClient client(path);
      const double b0 = NowMs();
      whole = bench::BareTableReads(client, blocks);
      bare = NowMs() - b0;
    };
    // Each goes first every other run: neither always meets the emulator
    // fresh from the other's exchanges.
    for (int k = 0; k < 2; ++k) {
      if (k == run % 2)
        runProgram();
      else
        runBare();
      if (!emu.waitUntilIdle(testing::kEmulatorWaitMs))
        return bs.SkipWithError("the emulator did not settle");
    }
    ++run;
    bs.SetIterationTime(program / 1000);
    const bool disturbed = watch.disturbed();
    if (!disturbed && programFailed)
      return bs.SkipWithError("the program's reads failed while every thread kept time");
    if (!disturbed && whole != 228)
      return bs.SkipWithError("the bare client's reads failed while every thread kept time");
    times.add(disturbed, program, bare);
  }
  // Runs a late thread disturbed are left out of the times.
  const bench::RunTimes::Means means = times.report(bs, "program");
  bs.counters["line_ms"] = lineMs;
  bs.counters["program_over_bare"] = means.code / means.bare - 1;
  notice.hide();
}
BENCHMARK(BM_StartUpTableReads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
