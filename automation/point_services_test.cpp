// SetPointPort1Level and SetRXQ against the emulator.

#include "automation/point_services.h"

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/faults.h"
#include "link/sweep_table.h"

namespace qv::lib::testing {
namespace {

// Each test starts connected to the emulator, so commands show up in its transcript.
class PointServicesTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
  }
};

TEST_F(PointServicesTest, ReceiverModeOfTheAppliedCalibration) {
  // In each row a second flag is set as well, which shows that the first flag wins over any flag
  // it outranks.
  const struct {
    Flag CalData::*first;
    Flag CalData::*second;
    const char* want;
  } rows[] = {
      {&CalData::Cal12TermOn, &CalData::CalS11On, "YG"},
      {&CalData::CalS21On, &CalData::CalS11On, "YE"},
      {&CalData::CalS11On, &CalData::CalS11S21On, "YF"},
      {&CalData::CalS11S21On, nullptr, "YP"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.want);
    CalData& cal = st().shared.cal;
    // All four flags are cleared so that one row's flags cannot carry into the next.
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
    cal.*r.first = kTrue;
    if (r.second) cal.*r.second = kTrue;
    // Clearing the transcript leaves only this call's probe and mode command to compare.
    emu.clearTranscript();
    EXPECT_EQ(q->SetRXQ(), "OK");
    // Nothing answers the mode command: wait until the instrument has it.
    ASSERT_TRUE(emu.waitForCommands(2, 5000));
    EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q", r.want}));
  }
  CalData& cal = st().shared.cal;
  cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  emu.clearTranscript();
  EXPECT_EQ(q->SetRXQ(), "No Cal");
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q"}));
  // The readiness probe "Q" goes unanswered, so the call stops before choosing a mode.
  emu.addFault(emu::Fault::noReply("Q", 1));
  EXPECT_EQ(q->SetRXQ(), "No Response");
}

TEST_F(PointServicesTest, PointLevelReportsWhetherItWasSet) {
  // The plan has 500 points starting at 3 MHz, so point 300 lies at 303 MHz, which the expected
  // level code below is computed for.
  ASSERT_EQ(q->SetFreqPlan(3, 1, std::int16_t(500), std::int16_t(-5)), "OK");
  emu.clearTranscript();
  ASSERT_TRUE(SetPointPort1Level(q->context(), 300));
  ASSERT_TRUE(emu.waitForCommands(2, 5000));
  Instrument ins = st().shared.instrument;
  SelectLevelCodes(300 * 1e6 + 3e6, -5, ins);
  ASSERT_EQ(emu.transcript().size(), 2u);
  EXPECT_EQ(emu.transcript()[1].name, "YK");
  // Point 300 goes out as two bytes, high byte first (300 = 1 × 256 + 44), followed by the level
  // code.
  EXPECT_EQ(emu.transcript()[1].args, (std::vector<std::uint8_t>{1, 44, std::uint8_t(ins.Level1Code)}));
  EXPECT_TRUE(dialogs->log.empty());

  // Refusals: the caller learns of them and nothing but the probe goes out.
  emu.addFault(emu::Fault::noReply("Q", 1));
  emu.clearTranscript();
  // When the probe fails, the caller gets false and a critical message, and only "Q" has been
  // sent.
  EXPECT_FALSE(SetPointPort1Level(q->context(), 3));
  EXPECT_EQ(Transcript(), (std::vector<std::string>{"Q"}));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"critical|Port 1 Level Set|No Response"}));
  emu.clearTranscript();
  // Point 500 lies beyond a 500-point plan whose points are numbered 0 to 499, so nothing goes
  // out, not even the probe.
  EXPECT_FALSE(SetPointPort1Level(q->context(), 500));  // beyond the plan
  EXPECT_TRUE(Transcript().empty());
  st().shared.run.SweepLoaded = kFalse;
  // The log is cleared here so that Messages() holds only the refusal that follows.
  dialogs->log.clear();
  EXPECT_FALSE(SetPointPort1Level(q->context(), 3));
  EXPECT_TRUE(Transcript().empty());
  EXPECT_EQ(Messages(), (std::vector<std::string>{"exclamation|Port1 Level Set|Sweep Not Set"}));
}

}  // namespace
}  // namespace qv::lib::testing
