// The enhancement window's Apply against the emulated analyser: with no sweep
// running the instrument settings go over the line at once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "forms/notices.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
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
  ProgramForms forms{*state};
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

// A network loaded on one plan follows every later plan: its arrays are
// interpolated again from the file when the new plan goes to the instrument.
TEST_F(EnhancementScenario, LoadedNetworkFollowsAChangeOfPlan) {
  // Linear in frequency, so the spline gives the line itself at any point.
  const auto file = root.path() / "fixture.s2p";
  std::string text = "# MHZ S RI R 50\r\n";
  for (int mhz = 0; mhz <= 40; mhz += 10)
    text += std::to_string(mhz) + " 0.1 " + std::to_string(mhz / 100.0) + " 0.9 0 0.9 0 0.1 0\r\n";
  ASSERT_TRUE(ReplaceFileAtomically(file, text));
  EnhancePara& en = forms.enhancePara();
  dialogs->textAnswers.push_back(file.string());
  en.Check2->SetValue(1);
  ASSERT_TRUE(IsSet(state->settings.Fixture2On));
  EXPECT_NEAR(state->meas.Fixture2S11Im[11], 0.20, 1e-6);  // 20 MHz, the last point of the first plan

  struct Plan {
    int points;
    double start, step;
  };
  for (const Plan& plan : {Plan{21, 12e6, 0.5e6}, Plan{51, 3e6, 0.6e6}}) {
    Settings& set = state->settings;
    set.NumPoints = static_cast<std::int16_t>(plan.points);
    set.StartFreq = plan.start;
    set.FreqStep = plan.step;
    LoadFreqSweep(forms.form1().engine());
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    for (int p = 1; p <= plan.points; ++p) {
      const double mhz = (plan.start + (p - 1) * plan.step) / 1e6;
      ASSERT_NEAR(state->meas.Fixture2S11Im[p], mhz / 100, 1e-6) << plan.points << " points, point " << p;
      ASSERT_NEAR(state->meas.Fixture2S21Re[p], 0.9, 1e-6) << p;
    }
  }
  EXPECT_TRUE(IsSet(state->settings.Fixture2On));
  ASSERT_EQ(dialogs->log.size(), 1u);  // only the file dialog
}

// A network whose file has two points at its last frequency fits a plan
// that stays below it, but no plan that reaches beyond: it is switched off.
TEST_F(EnhancementScenario, NetworkThatCannotFollowANewPlanIsSwitchedOff) {
  const auto file = root.path() / "short.s2p";
  ASSERT_TRUE(ReplaceFileAtomically(file,
                                    "# MHZ S RI R 50\r\n0 0.1 0 0.9 0 0.9 0 0.1 0\r\n"
                                    "10 0.1 0 0.9 0 0.9 0 0.1 0\r\n30 0.1 0 0.9 0 0.9 0 0.1 0\r\n"
                                    "30 0.1 0 0.9 0 0.9 0 0.1 0\r\n"));
  EnhancePara& en = forms.enhancePara();
  dialogs->textAnswers.push_back(file.string());
  en.Check1->SetValue(1);
  ASSERT_TRUE(IsSet(state->settings.Fixture1On));
  en.Option1->SetValue(true);
  ASSERT_TRUE(IsSet(state->settings.DeembedOn));

  state->settings.StartFreq = 25e6;
  state->settings.FreqStep = 1e6;  // 25 to 35 MHz
  LoadFreqSweep(forms.form1().engine());
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[1].text, "Cubic Spline data error");
  EXPECT_EQ(en.Check1->Value(), 0);
  EXPECT_FALSE(IsSet(state->settings.Fixture1On));
  EXPECT_FALSE(IsSet(state->settings.DeembedOn));
  EXPECT_TRUE(en.Option2->Value());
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
