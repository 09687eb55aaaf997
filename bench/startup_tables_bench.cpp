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

constexpr double kByteMs = 10 / 115.2;

// The exchanges of the start-up reads as a bare client makes them: "Q" and
// its answer, then "P" with count and address and the block. Returns the
// blocks that came whole.
int BareTableReads(emu::PtyClient& c, const Instrument& ins) {
  int whole = 0;
  auto block = [&](int n, long address) {
    c.send("Q");
    if (c.read(1, 2000).size() != 1) return;
    c.send("P" + std::string(1, static_cast<char>(n)) + AddressBytes(address));
    whole += c.read(static_cast<std::size_t>(n), 2000).size() == static_cast<std::size_t>(n);
  };
  for (long table : {static_cast<long>(ins.EepromLevel1Addr), static_cast<long>(ins.EepromLevel2Addr)})
    for (int i = 0; i < 75; ++i) block(64, table + 64L * i);
  for (int i = 0; i < 77; ++i) block(120, static_cast<long>(ins.EepromRxCalAddr) + 120L * i);
  block(1, static_cast<long>(ins.EepromRxDcAddr));
  return whole;
}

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

  // Bytes on the line both ways: 228 probes of one byte and their answers,
  // 228 four-byte requests and their blocks.
  const double lineMs = (228 * (1 + 1 + 4) + 150 * 64 + 77 * 120 + 1) * kByteMs;
  double programSum = 0, bareSum = 0;
  for (auto _ : bs) {
    // The program, as its start-up does it.
    const double p0 = NowMs();
    ReadInstrumentCalData(f.engine(), rxCal, [&notice](int v) { notice.ProgressBar1->SetValue(v); });
    const double program = NowMs() - p0;
    if (f.engine().link.NoResponse()) bs.SkipWithError("the program's reads failed");
    if (!emu.waitUntilIdle(testing::kEmulatorWaitMs)) bs.SkipWithError("the emulator did not settle");

    // A bare client on the same path, right after it.
    int whole = 0;
    double bare = 0;
    {
      emu::PtyClient client(path);
      const double b0 = NowMs();
      whole = BareTableReads(client, state->instrument);
      bare = NowMs() - b0;
    }
    if (whole != 228) bs.SkipWithError("the bare client's reads failed");
    if (!emu.waitUntilIdle(testing::kEmulatorWaitMs)) bs.SkipWithError("the emulator did not settle");

    programSum += program;
    bareSum += bare;
    bs.SetIterationTime(program / 1000);
  }
  const double n = static_cast<double>(bs.iterations());
  bs.counters["program_ms"] = programSum / n;
  bs.counters["bare_ms"] = bareSum / n;
  bs.counters["line_ms"] = lineMs;
  bs.counters["program_over_bare"] = programSum / bareSum - 1;
  notice.hide();
}
BENCHMARK(BM_StartUpTableReads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qv
