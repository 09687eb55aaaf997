// The signal-generator window and the CW members against the emulator.

#include "automation/windows/signal_generator_window.h"

#include <algorithm>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "automation/windows/window_host.h"
#include "link/sweep_table.h"

namespace qv::lib::testing {
namespace {

using Lines = std::vector<std::string>;
using V = Quorlink_02::Variant;

// The commands a completed apply sends, in order: probe and record write for the CW output, then Z
// 0, a probe and a second write that puts the plan's point 0 back.
const Lines kFullExchange = {"Q", "W 22 0 2 [22]", "Q", "Z 0", "Q", "W 22 0 2 [22]"};

class SignalGeneratorTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    ASSERT_TRUE(WindowsShown());
    Connect();
    // A plan of 51 points at level -5; its point 0 is what each apply must restore, and -5 is the
    // Port1Level it must keep.
    ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-5)), "OK");
    planRecord = SweepRecordBytes(st().shared.instrument, 0);
    // Cleared after loading the plan so each test compares only the commands its own calls send.
    emu.clearTranscript();
  }
  void TearDown() override { SetWindowDriver({}); }

  // The records of the "W" commands received so far.
  std::vector<std::string> WrittenRecords() const {
    std::vector<std::string> out;
    for (const emu::ReceivedCommand& c : emu.transcript())
      if (c.name == "W") out.emplace_back(c.args.begin() + 3, c.args.end());
    return out;
  }
  std::string RecordFor(double hz, int level) {
    // A copy of the shared instrument, so computing the expected record leaves the table itself
    // unchanged for TableRecordZero.
    Instrument ins = st().shared.instrument;
    ComputeSynthWords(hz, 0, level, ins);
    return SweepRecordBytes(ins, 0);
  }
  std::string TableRecordZero() { return SweepRecordBytes(st().shared.instrument, 0); }

  std::string planRecord;
};

TEST_F(SignalGeneratorTest, ApplyOutputsTheRoundedClampedFrequencyThenPutsThePlanStartBack) {
  const struct {
    const char* typed;
    int position;
    const char* shown;
    double outputHz;
    Lines messages;
  } cases[] = {
      {"1000.00004", 0, "1000.0001", 1000000128.0, {}},  // 100 Hz grid, then the nearest Single
      {"2.99996", 3, "3.0000", 3e6, {}},                 // less than 50 Hz below rounds up to the limit
      {"2.99994", 3, "3.0000", 3e6, {"exclamation|Signal Gen|Value < 3MHz not allowed"}},
      {"abc", 20, "3.0000", 3e6, {"exclamation|Signal Gen|Value < 3MHz not allowed"}},
      {"4000", 7, "3080.0000", 3.08e9, {"exclamation|Signal Gen|Value > 3.08GHz not allowed"}},
      {"1e300", 1, "3080.0000", 3.08e9, {"exclamation|Signal Gen|Value > 3.08GHz not allowed"}},
  };
  // Each case drives a fresh window session: the transcript and dialog log are cleared first so
  // Transcript() and Messages() show this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    emu.clearTranscript();
    dialogs->log.clear();
    SetWindowDriver([&](QDialog& d) {
      auto& w = static_cast<FreqGen&>(d);
      ASSERT_EQ(w.Combo1->ListCount(), 21);
      EXPECT_EQ(w.Combo1->List(20), "-20");
      w.Text1->SetText(c.typed);
      w.Combo1->SetListIndex(c.position);
      // Apply, then Exit: the driver must leave the window closed, and Command2 hides it.
      w.Command1->Press();
      w.Command2->Press();
    });
    q->SelectSigGen();
    // Waits for all six commands and then for idle, so the checks below see the whole exchange.
    ASSERT_TRUE(emu.waitForCommands(kFullExchange.size(), 2000));
    ASSERT_TRUE(emu.waitUntilIdle(2000));
    EXPECT_EQ(Transcript(), kFullExchange);
    EXPECT_EQ(Messages(), c.messages);
    auto& w = ContextWindow<FreqGen>(q->context());
    EXPECT_EQ(w.Text1->Text(), c.shown) << "the box keeps the frequency used";
    EXPECT_FALSE(w.isVisible());

    const Lines written = WrittenRecords();
    ASSERT_EQ(written.size(), 2u);
    emu::RecordBytes cw{};
    std::copy(written[0].begin(), written[0].end(), cw.begin());
    const emu::DecodedRecord out = emu::decodeSweepRecord(cw);
    EXPECT_NEAR(out.freqHz, c.outputHz, 1.0);
    EXPECT_TRUE(out.locked) << out.problem;
    // The expected record is built from the float value of outputHz, and its level is the negated
    // list position, e.g. position 3 gives -3.
    EXPECT_EQ(written[0], RecordFor(static_cast<float>(c.outputHz), -c.position))
        << "chosen level in the record";
    EXPECT_EQ(written[1], planRecord) << "point 0 back to the plan start";
    EXPECT_TRUE(emu.state().continuousWave);
    // The CW output must leave the plan's port level and the table's point 0 as SetFreqPlan set
    // them, and the plan must still count as held.
    EXPECT_EQ(st().shared.settings.Port1Level, -5);
    EXPECT_EQ(TableRecordZero(), planRecord);
    EXPECT_TRUE(PlanHeld(q->context()));
  }
}

TEST_F(SignalGeneratorTest, NoLevelSelectedOutputsZeroDbm) {
  SetWindowDriver([&](QDialog& d) {
    auto& w = static_cast<FreqGen&>(d);
    w.Text1->SetText("500");
    w.Combo1->SetListIndex(-1);
    w.Command1->Press();
  });
  q->SelectSigGen();
  ASSERT_TRUE(emu.waitForCommands(kFullExchange.size(), 2000));
  const Lines written = WrittenRecords();
  ASSERT_FALSE(written.empty());
  // 500 MHz at level 0, the list's first entry; being in range, it raises no message box.
  EXPECT_EQ(written[0], RecordFor(500e6, 0));
  EXPECT_TRUE(dialogs->log.empty());
}

// The instrument falls silent after answering `answered` probes: whatever
// the step, the level and the table's point 0 are the plan's again, and the
// plan counts as not held once the instrument's point 0 may hold the CW record.
TEST_F(SignalGeneratorTest, SilenceAtAnyStepRestoresLevelAndPointZeroAndMarksAnUnrestoredPlan) {
  const struct {
    std::size_t answered;
    Lines sent;
    bool planStillLoaded;
  } cases[] = {
      {0, {"Q"}, true},
      {1, {"Q", "W 22 0 2 [22]", "Q"}, false},
      {2, {"Q", "W 22 0 2 [22]", "Q", "Z 0", "Q"}, false},
  };
  // Each silence case runs twice: once through the window's Apply, which reports by message box,
  // and once through SetSigGen, which answers Error.
  for (const bool viaWindow : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(viaWindow ? "window, " : "SetSigGen, ") + std::to_string(c.answered));
      emu.clearFaults();
      ASSERT_TRUE(emu.waitUntilIdle(2000));
      // A previous case may have left the plan not held, so it is loaded again before the fault is
      // installed.
      if (!PlanHeld(q->context())) {
        ASSERT_EQ(q->SetFreqPlan(100.0, 10.0, std::int16_t(51), std::int16_t(-5)), "OK");
      }
      ASSERT_TRUE(emu.waitUntilIdle(2000));
      emu.clearTranscript();
      dialogs->log.clear();
      emu.addFault(emu::Fault::silenceAfterBytes(c.answered));
      if (viaWindow) {
        SetWindowDriver([&](QDialog& d) {
          auto& w = static_cast<FreqGen&>(d);
          w.Text1->SetText("1500");
          w.Combo1->SetListIndex(12);
          w.Command1->Press();
        });
        q->SelectSigGen();
        EXPECT_EQ(Messages(), Lines{"critical|Signal Gen|No Response"});
      } else {
        EXPECT_EQ(q->SetSigGen(1500.0f, std::int16_t(-12)), "Error");
      }
      ASSERT_TRUE(emu.waitForCommands(c.sent.size(), 2000));
      EXPECT_EQ(Transcript(), c.sent);
      EXPECT_EQ(st().shared.settings.Port1Level, -5);
      EXPECT_EQ(TableRecordZero(), planRecord);
      // With no answer at all only the first probe goes out and no record is written, so the plan
      // is still loaded.
      EXPECT_EQ(PlanHeld(q->context()), c.planStillLoaded);
    }
  }
  emu.clearFaults();
}

TEST_F(SignalGeneratorTest, MembersNeedAConnection) {
  // A connected object accepts the frequency as text and outputs 2 GHz at -3.
  EXPECT_EQ(q->SetSigGen("2000", std::int16_t(-3)), "OK");
  ASSERT_TRUE(emu.waitForCommands(kFullExchange.size(), 2000));
  EXPECT_EQ(WrittenRecords().at(0), RecordFor(2e9, -3));

  ResetThreadContext();
  auto unconnected = std::make_unique<Quorlink_02>();
  bool shown = false;
  SetWindowDriver([&](QDialog&) { shown = true; });
  unconnected->SelectSigGen();
  EXPECT_FALSE(shown);
  EXPECT_EQ(unconnected->SetSigGen(2000.0, std::int16_t(0)), "Error");
}

}  // namespace
}  // namespace qv::lib::testing
