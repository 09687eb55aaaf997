// The hardware diagnostics window and InsDiag against the emulator.

#include "automation/windows/diagnostics_window.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/faults.h"
#include "automation/windows/window_host.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "tests/diagnostics_word_faults.h"
#include "tools/service_limits.h"

namespace qv::lib::testing {
namespace {

using Lines = std::vector<std::string>;

class DiagnosticsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(WindowsShown());
    setenv("QUORVIEW_ROOT", root.c_str(), 1);
    Connect();
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-7)), "OK");
    emu.clearTranscript();
  }
  void TearDown() override { SetWindowDriver({}); }
  std::filesystem::path LogPath() const {
    return root / "ZT40-22-06" / (Format(st0().instrument.SerialNumber, "0000") + "-log.txt");
  }
  const State& st0() const { return q->context().state->shared; }
  DiagnosticsTests& Window() { return ContextWindow<DiagnosticsTests>(q->context()); }
  // InsDiag with a person pressing Start Tests, and the prompts answered by
  // connecting the cable and taking it away again.
  std::string RunInsDiag(Lines* prompts = nullptr) {
    auto owned = std::make_unique<ScriptedDialogs>();
    ScriptedDialogs* mine = owned.get();
    auto previous = SetMessages(std::move(owned));
    mine->onPrompt = [&](const std::string& text) {
      if (text.rfind("Connect", 0) == 0) emu.connect(emu::devices::through());
      if (text.rfind("Remove", 0) == 0) emu.disconnectAll();
    };
    SetWindowDriver([](QDialog& d) {
      auto& w = static_cast<DiagnosticsTests&>(d);
      w.Command1->Press();
      w.Command2->Press();
    });
    const std::string reply = q->InsDiag();
    SetWindowDriver({});
    if (prompts)
      for (const RecordedMessage& m : mine->log)
        prompts->push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
    SetMessages(std::move(previous));
    return reply;
  }

  // The data folder of the test's own; removed with it.
  QTemporaryDir own;
  std::filesystem::path root = own.path().toStdString();
};

Lines ReadLines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Lines out;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
    out.push_back(text.substr(at, end - at));
  if (at != text.size()) out.push_back("<unterminated>" + text.substr(at));
  return out;
}

TEST_F(DiagnosticsTest, HealthyInstrumentGivesFiveVerdictsInTheLogAndTestsCompleted) {
  const emu::RecordBytes planRecord = emu.sweepRecord(0);
  Lines prompts;
  EXPECT_EQ(RunInsDiag(&prompts), "Tests completed");
  EXPECT_EQ(prompts, (Lines{"information|Diagnostics|Connect Port1 to Port2 with Low Loss Cable",
                            "information|Diagnostics|Remove Connection from Port1 to Port2"}));
  DiagnosticsTests& w = Window();
  EXPECT_FALSE(w.isVisible());
  for (TextBox* box : {w.Text1, w.Text3, w.Text4, w.Text5, w.Text6}) EXPECT_EQ(box->Text(), " OK");
  EXPECT_EQ(ReadLines(LogPath()), (Lines{"Diagnostics Tests Started. Synth Range:  OK", "Test Levels:  OK",
                                         "RX Levels:  OK", "RX xTalk:  OK", "dc Offset:  OK"}));
  EXPECT_EQ(st0().settings.Port1Level, -7);
  EXPECT_EQ(st0().settings.NumAverages, 1);
  EXPECT_EQ(emu.sweepRecord(0), planRecord);
  EXPECT_TRUE(PlanHeld(q->context()));

  // A second run appends: the log keeps both entries.
  EXPECT_EQ(RunInsDiag(), "Tests completed");
  EXPECT_EQ(ReadLines(LogPath()).size(), 10u);
}

TEST_F(DiagnosticsTest, SilentInstrumentEndsTheRunWithoutLogAndGivesTheLevelBack) {
  emu.addFault(emu::Fault::noReply("Q"));
  EXPECT_EQ(RunInsDiag(), "Tests not performed");
  EXPECT_FALSE(std::filesystem::exists(LogPath()));
  EXPECT_FALSE(std::filesystem::exists(root / "ZT40-22-06"));
  EXPECT_EQ(Window().Text1->Text(), "Lock Failure");
  EXPECT_EQ(Window().Text3->Text(), " -") << "the run ended at the level steps";
  EXPECT_EQ(st0().settings.Port1Level, -7);
}

TEST_F(DiagnosticsTest, InsDiagWithoutRunningTheTestsOrWithoutInstrument) {
  SetWindowDriver([](QDialog& d) { static_cast<DiagnosticsTests&>(d).Command2->Press(); });
  EXPECT_EQ(q->InsDiag(), "Tests not performed");

  // A completed run earlier does not count for a later call that ran nothing.
  EXPECT_EQ(RunInsDiag(), "Tests completed");
  SetWindowDriver([](QDialog& d) { static_cast<DiagnosticsTests&>(d).Command2->Press(); });
  EXPECT_EQ(q->InsDiag(), "Tests not performed");

  ResetThreadContext();
  auto unconnected = std::make_unique<Quorlink_02>();
  bool shown = false;
  SetWindowDriver([&](QDialog&) { shown = true; });
  EXPECT_EQ(unconnected->InsDiag(), "Tests not performed");
  EXPECT_FALSE(shown);
}

// The lock test borrows point 0 like the signal generator: the table's point
// 0 is the plan's again whatever happens, and a plan whose point 0 the
// instrument may still hold at the test frequency counts as not held.
TEST_F(DiagnosticsTest, LockTestThatLosesTheInstrumentGivesPointZeroBack) {
  const std::string planRecord = SweepRecordBytes(st0().instrument, 0);
  const struct {
    std::size_t answered;
    Lines sent;
    bool planStillHeld;
  } cases[] = {
      {0, {"Q"}, true},
      {1, {"Q", "W 22 0 2 [22]", "Q"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answered);
    emu.clearFaults();
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    if (!PlanHeld(q->context())) {
      ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-7)), "OK");
    }
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearTranscript();
    dialogs->log.clear();
    emu.addFault(emu::Fault::silenceAfterBytes(c.answered));
    EXPECT_FALSE(Window().SynthLockTest(1.5e9).has_value());
    ASSERT_TRUE(emu.waitForCommands(c.sent.size(), 2000));
    EXPECT_EQ(Transcript(), c.sent);
    EXPECT_EQ(Messages(), Lines{"critical|Synth Test|No Response"});
    EXPECT_EQ(SweepRecordBytes(st0().instrument, 0), planRecord);
    EXPECT_EQ(PlanHeld(q->context()), c.planStillHeld);
  }
  emu.clearFaults();
}

// Unattended, a window call is the window's load step and Exit: none of the
// three service windows then talks to the instrument.
TEST_F(DiagnosticsTest, UnattendedServiceCallsShowNothingAndSendNothing) {
  struct Unattended {
    Unattended() { setenv("QUORVIEW_UNATTENDED", "1", 1); }
    ~Unattended() { setenv("QUORVIEW_UNATTENDED", "", 1); }
  } unattended;
  bool shown = false;
  SetWindowDriver([&](QDialog&) { shown = true; });
  EXPECT_EQ(q->InsDiag(), "Tests not performed");
  q->SelectSigGen();
  q->SelectSaveMeas();
  EXPECT_FALSE(shown);
  ASSERT_TRUE(emu.waitUntilIdle(2000));
  EXPECT_EQ(Transcript(), Lines{});
}

// The reference channel's words carry the reference receiver's own offset:
// with a large one the reading stays the level, not the offset.
TEST_F(DiagnosticsTest, ReferenceReadingSubtractsTheReferenceReceiversOffset) {
  emu.connect(emu::devices::through());
  DiagnosticsTests& w = Window();
  State& s = st().shared;
  auto readRef = [&](double refVolts) {
    emu.setReceiverOffsets(refVolts, 0.02);
    s.instrument.RxOffsetA = refVolts;
    s.instrument.RxOffsetB = 0.02;
    w.SynthLockTest(1e9);
    return w.ReadRefLevelDb();
  };
  const float clean = readRef(0.0);
  EXPECT_NEAR(readRef(0.3), clean, 0.05);
  EXPECT_NEAR(readRef(-0.3), clean, 0.05);
}

TEST_F(DiagnosticsTest, ShortRepliesCountAsNoResponse) {
  st().shared.settings.NumAverages = 8;
  DiagnosticsTests& w = Window();
  ASSERT_TRUE(w.SynthLockTest(100e6).value_or(0) != 0);
  ASSERT_LT(w.ReadTestLevelDb(), 0.0f);
  const struct {
    const char* command;
    std::size_t keep;
    std::function<float()> read;
  } cases[] = {
      {"Y2", 2, [&] { return w.ReadTestLevelDb(); }},
      {"Y3", 0, [&] { return w.ReadTestLevelDb(); }},
      {"Y0", 1, [&] { return w.ReadRefLevelDb(); }},
      {"Y1", 2, [&] { return w.ReadRefLevelDb(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    w.Text5->SetText(" -");
    emu.addFault(emu::Fault::shortReply(c.command, c.keep, 1));
    EXPECT_EQ(c.read(), 1.0f);
    EXPECT_EQ(w.Text5->Text(), "No Response");
    EXPECT_EQ(st().shared.settings.NumAverages, 8);
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    EXPECT_EQ(Transcript().back(), "Y8 8");
    emu.clearFaults();
  }

  dialogs->log.clear();
  emu.addFault(emu::Fault::shortReply("Y9", 0, 1));
  EXPECT_EQ(w.ReadLockStatus(), 0);
  EXPECT_EQ(Messages(), Lines{"critical|Synth Test|No Response"});
}

// A byte that is not the instrument's, in front of or behind the answer to
// "Y9" or to a level word, makes the reply one the link does not believe:
// the reading is no answer, never a lock status or a level.
TEST_F(DiagnosticsTest, AStrayByteNextToAnAnswerCountsAsNoResponse) {
  st().shared.settings.NumAverages = 8;
  DiagnosticsTests& w = Window();
  ASSERT_TRUE(w.SynthLockTest(100e6).value_or(0) != 0);
  ASSERT_LT(w.ReadTestLevelDb(), 0.0f);
  const struct {
    const char* command;
    std::size_t length;
    std::function<float()> read;
  } cases[] = {
      {"Y0", 3, [&] { return w.ReadRefLevelDb(); }},
      {"Y1", 3, [&] { return w.ReadRefLevelDb(); }},
      {"Y2", 3, [&] { return w.ReadTestLevelDb(); }},
      {"Y3", 3, [&] { return w.ReadTestLevelDb(); }},
  };
  for (const auto& c : cases) {
    for (const std::size_t at : {std::size_t(0), c.length}) {
      SCOPED_TRACE(std::string(c.command) + (at == 0 ? ": a byte in front" : ": a byte behind"));
      w.Text5->SetText(" -");
      emu.addFault(emu::Fault::strayInReply(c.command, at, {0x00}));
      EXPECT_EQ(c.read(), 1.0f);
      EXPECT_EQ(w.Text5->Text(), "No Response");
      EXPECT_EQ(st().shared.settings.NumAverages, 8);
      ASSERT_TRUE(emu.waitUntilIdle(2000));
      EXPECT_EQ(Transcript().back(), "Y8 8");
      emu.clearFaults();
      // The reading after it is right.
      EXPECT_LT(c.read(), 0.0f);
    }
  }
  for (const std::size_t at : {std::size_t(0), std::size_t(1)}) {
    SCOPED_TRACE(at == 0 ? "Y9: a byte in front" : "Y9: a byte behind");
    dialogs->log.clear();
    emu.addFault(emu::Fault::strayInReply("Y9", at, {0x01}));
    EXPECT_EQ(w.ReadLockStatus(), 0);
    EXPECT_EQ(Messages(), Lines{"critical|Synth Test|No Response"});
    emu.clearFaults();
  }
}

// A byte that is not the instrument's inside a level word ("Y0" to "Y3"), at
// any step of a run: the word is refused, and no verdict comes of it or of
// a word it would have shifted. The run ends there with "No Response" in the
// box of the test that met it, nothing is logged and InsDiag answers "Tests
// not performed".
TEST_F(DiagnosticsTest, ARunEndsAtARefusedLevelWordAndLogsNoVerdict) {
  for (const qv::testing::StrayWordCase& c : qv::testing::StrayWordCases()) {
    SCOPED_TRACE(std::string(c.word) + " #" + std::to_string(c.nth));
    emu.disconnectAll();
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.clearTranscript();
    qv::testing::ArmStrayWord(emu, c);
    EXPECT_EQ(RunInsDiag(), "Tests not performed");
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    emu.setCommandObserver(nullptr);
    emu.clearFaults();
    const Lines t = Transcript();

    EXPECT_TRUE(qv::testing::EndedAtTheRefusedReading(Window(), c));
    EXPECT_FALSE(std::filesystem::exists(LogPath())) << "no verdict is logged";
    EXPECT_EQ(std::count(t.begin(), t.end(), c.word), c.nth) << "no reading after the refused word";
    EXPECT_EQ(st0().settings.Port1Level, -7);
    EXPECT_EQ(st0().settings.NumAverages, 1);
  }
}

// Each limit passes at its value and fails just past it.
TEST(DiagnosticsLimits, EachLimitPassesAtItsValueAndFailsJustPast) {
  const auto& levels = ReceiverLevelChecks();
  const auto& xtalk = LibraryCrosstalkChecks();
  const auto& programXtalk = ProgramCrosstalkChecks();
  const struct {
    const char* what;
    std::function<bool()> fails;
    bool expected;
  } cases[] = {
      {"level step +5 dB", [] { return LevelStepFails(-20.0f, -15.0f); }, false},
      {"level step +1 dB", [] { return LevelStepFails(-20.0f, -19.0f); }, false},
      {"level step +5.01 dB", [] { return LevelStepFails(-20.0f, -14.99f); }, true},
      {"level step +0.99 dB", [] { return LevelStepFails(-20.0f, -19.01f); }, true},
      {"test 3 MHz at +4 dB", [&] { return TestLevelFails(levels[0], 4.0f); }, false},
      {"test 3 MHz past +4 dB", [&] { return TestLevelFails(levels[0], 4.01f); }, true},
      {"test 1 GHz just inside -6.3 dB", [&] { return TestLevelFails(levels[1], -6.29f); }, false},
      {"test 1 GHz past -6.3 dB", [&] { return TestLevelFails(levels[1], -6.31f); }, true},
      {"test 3 GHz at -2.5 dB", [&] { return TestLevelFails(levels[2], -2.5f); }, false},
      {"test 3 GHz past -2.5 dB", [&] { return TestLevelFails(levels[2], -2.49f); }, true},
      {"ref 3 MHz at -12 dB", [&] { return RefLevelFails(levels[0], -12.0f); }, false},
      {"ref 3 MHz past -12 dB", [&] { return RefLevelFails(levels[0], -12.01f); }, true},
      {"ref 3 GHz at +5.5 dB", [&] { return RefLevelFails(levels[2], 5.5f); }, false},
      {"ref 3 GHz past +5.5 dB", [&] { return RefLevelFails(levels[2], 5.51f); }, true},
      {"crosstalk 3 MHz at -73 dB", [&] { return CrosstalkFails(xtalk[0], -73.0f); }, false},
      {"crosstalk 3 MHz at -72.9 dB", [&] { return CrosstalkFails(xtalk[0], -72.9f); }, true},
      {"crosstalk 1 GHz at -69 dB", [&] { return CrosstalkFails(xtalk[1], -69.0f); }, false},
      {"crosstalk 1 GHz at -68.9 dB", [&] { return CrosstalkFails(xtalk[1], -68.9f); }, true},
      {"crosstalk 3 GHz at -65 dB", [&] { return CrosstalkFails(xtalk[2], -65.0f); }, false},
      {"crosstalk 3 GHz at -64.9 dB", [&] { return CrosstalkFails(xtalk[2], -64.9f); }, true},
      {"program's crosstalk 3 MHz at -70 dB", [&] { return CrosstalkFails(programXtalk[0], -70.0f); }, false},
      {"program's crosstalk 3 MHz at -69.9 dB", [&] { return CrosstalkFails(programXtalk[0], -69.9f); },
       true},
      {"program's crosstalk 1 GHz at -67 dB", [&] { return CrosstalkFails(programXtalk[1], -67.0f); }, false},
      {"program's crosstalk 1 GHz at -66.9 dB", [&] { return CrosstalkFails(programXtalk[1], -66.9f); },
       true},
      {"offsets at +-0.035 V", [] { return OffsetsOutsideLimit(0.035, -0.035); }, false},
      {"reference offset past", [] { return OffsetsOutsideLimit(0.0351, 0.0); }, true},
      {"test offset past", [] { return OffsetsOutsideLimit(0.0, -0.0351); }, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fails(), c.expected) << c.what;
  EXPECT_EQ(LevelStepFailureText(-2), "> Limit (-2)");
}

}  // namespace
}  // namespace qv::lib::testing
