#pragma once
// The whole program (its windows and engine) on the emulator, as start-up
// leaves it, for scenario tests that press the program's own buttons.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "emulator/emulator.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv::testing {

// What a test wants done on top of the start-up: the steps in which the
// set-ups of the tests differ.
struct ProgramStart {
  int commPort = 1;                // the port the program holds the instrument on (0: none found)
  const char* firmware = nullptr;  // the firmware version the instrument reported, if any
  bool plan = false;               // the default plan loaded into the instrument
  bool rxOffset = false;           // the receiver's dc offsets measured
  bool tick = false;               // one run of the periodic job
};

// The program with its windows and a private data folder on an emulator of
// its own. A test that needs a fresh program per case makes one per case.
class ProgramOnEmulator {
 public:
  // Connects as start-up does, then takes the steps `how` asks for; fails
  // (saying why) if the port is not open, the plan was not taken or a
  // message was shown.
  ::testing::AssertionResult Connect(const ProgramStart& how) {
    EnsureQtApp();
    Form1& f = form1();
    ConnectAsStartUpDoes(emu, *f.MSComm1, f.engine(), root);
    if (!f.MSComm1->IsOpen()) return ::testing::AssertionFailure() << "the port to the emulator did not open";
    state->link.CommPort = static_cast<std::int16_t>(how.commPort);
    if (how.firmware) state->instrument.FirmwareVersion = how.firmware;
    if (how.plan && !(LoadFreqSweep(f.engine()) && IsSet(state->run.SweepLoaded)))
      return ::testing::AssertionFailure() << "the plan was not loaded";
    if (how.rxOffset) MeasureRxOffset(f.engine());
    if (how.tick) f.Timer1_Timer();
    return NoMessages(*dialogs);
  }

  Form1& form1() { return forms.form1(); }
  Engine& E() { return form1().engine(); }

  // The messages shown so far, "title|text" each.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const RecordedMessage& m : dialogs->log) out.push_back(m.title + "|" + m.text);
    return out;
  }

  TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// The same as a test fixture: connected as `how` says, with the transcript
// started once the set-up has settled.
class ProgramScenario : public ::testing::Test, public ProgramOnEmulator {
 protected:
  explicit ProgramScenario(ProgramStart how) : how_(how) {}
  void SetUp() override {
    ASSERT_TRUE(Connect(how_));
    StartTranscript(emu);
  }

 private:
  ProgramStart how_;
};

// Our instrument's identity with another model's name.
inline emu::Identity OtherModel(emu::Identity ours) {
  ours.model = "ZT40-22-05";
  return ours;
}

// Our instrument plugged in again on the same path, having lost the plan it
// held while unplugged.
inline void PlugInWithoutItsPlan(emu::Emulator& emu, const emu::Identity& ours) {
  emu.stop();
  emu.setIdentity(ours);
  emu.writeSweepMemory(0, {0, 0});
  emu.start();
}

// Presses START and, once `emu` has received the command `trigger` `times`
// times (3 triggers: two whole sweeps made), STOP. Returns how many triggers
// came before START returned.
inline int SweepUntilTriggered(Form1& f, emu::Emulator& emu, const std::string& trigger, int times) {
  std::atomic<int> triggers{0};
  emu.setCommandObserver([&triggers, trigger](const emu::ReceivedCommand& c) {
    if (c.name == trigger) ++triggers;
  });
  {
    const PendingAction stop = ActWhen([&] { return triggers >= times; }, [&] { f.StopMeasurement->Press(); });
    f.StartMeasurement->Press();
  }
  emu.setCommandObserver({});
  return triggers;
}

}  // namespace qv::testing
