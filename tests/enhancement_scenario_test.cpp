// The enhancement window's Apply against the emulated analyser: with no sweep
// running the instrument settings go over the line at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"
#include "mainwindow/notices.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "traces/enhance_para.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;

class EnhancementScenario : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    Form1& f = forms.form1();
    testing::ConnectAsStartUpDoes(emu, *f.MSComm1, f.engine(), root);
    state->link.CommPort = 1;
    state->settings.NumPoints = 11;
    state->settings.StartFreq = 10e6;
    state->settings.FreqStep = 1e6;
    LoadFreqSweep(f.engine());
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    state->run.SweepIdle = kTrue;
    ASSERT_TRUE(testing::NoMessages(*dialogs));
    testing::StartTranscript(emu);
  }
  Lines Transcript() const { return testing::SettledTranscript(emu); }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  Forms forms{*state};
};

TEST_F(EnhancementScenario, IdleApplySendsAveragesDwellAndLevelAtOnce) {
  EnhancePara& en = forms.enhancePara();
  forms.form1().AverOn->SetValue(true);
  testing::StartTranscript(emu);
  en.InputAverages->SetText("0");
  en.ListDwell->SetListIndex(1);
  en.ListLevel->SetListIndex(3);
  en.ApplyEnhance->Press();
  EXPECT_EQ(Transcript(), (Lines{"Q", "Y8 1", "Q", "D 1", "Q", "N [11]"}));
  EXPECT_EQ(state->settings.NumAverages, 1);
  EXPECT_EQ(en.InputAverages->Text(), "0");
  EXPECT_EQ(state->settings.Port1Level, -3);
  EXPECT_FALSE(IsSet(state->run.LevelRequest));
  EXPECT_FALSE(IsSet(state->run.DwellRequest));
  EXPECT_FALSE(forms.updating().isVisible());
  EXPECT_TRUE(dialogs->log.empty());

  // Unchanged averages and level stay off the line; the dwell goes every time.
  testing::StartTranscript(emu);
  en.InputAverages->SetText("1");
  en.ApplyEnhance->Press();
  EXPECT_EQ(Transcript(), (Lines{"Q", "D 1"}));
}

TEST_F(EnhancementScenario, AnAveragingEntryBelowOneNeverBecomesTheCountEvenUnanswered) {
  // Averaging switched on before the entry (Apply sends it), or after it (the
  // main window sends what was entered); either way one probe goes
  // unanswered.
  struct Case {
    const char* typed;
    bool onBeforeApply;
    const char* box;
  };
  const Case cases[] = {
      {"0", true, "0"}, {"-99999", true, "-32768"}, {"0", false, "0"}, {"-3", false, "-3"}};
  EnhancePara& en = forms.enhancePara();
  Form1& f = forms.form1();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.onBeforeApply ? ", averaging on" : ", averaging off"));
    f.AverOff->SetValue(true);
    state->settings.NumAverages = 4;
    dialogs->log.clear();
    if (c.onBeforeApply) {
      f.AverOn->SetValue(true);
      emu.addFault(emu::Fault::noReply("Q", 1));
    }
    en.InputAverages->SetText(c.typed);
    en.ApplyEnhance->Press();
    if (!c.onBeforeApply) {
      emu.addFault(emu::Fault::noReply("Q", 1));
      f.AverOn->SetValue(true);
    }
    EXPECT_EQ(en.InputAverages->Text(), c.box);
    EXPECT_GE(state->settings.NumAverages, 1);
    EXPECT_LE(state->settings.NumAverages, 255);
    EXPECT_EQ(dialogs->log.size(), 1u);
    for (const RecordedMessage& m : dialogs->log) EXPECT_EQ(m.title + "|" + m.text, "Set Averages|No Response");
    // The next answered probe sends that count.
    testing::StartTranscript(emu);
    SetAverages(f.engine());
    EXPECT_EQ(testing::SettledTranscript(emu), (Lines{"Q", "Y8 " + std::to_string(state->settings.NumAverages)}));
  }
}

}  // namespace
}  // namespace qv
