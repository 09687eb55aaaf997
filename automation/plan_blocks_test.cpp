// The instrument answers nothing to a block of the plan: a byte in front of
// the answer to the probe after a block means it may have taken some of the
// plan for commands (an instrument still streaming a sweep that started
// late, say, ignores the first bytes and reads the rest as commands). Such a
// load is not believed: it is reported, and the next sweep sends the whole
// plan again.

#include <string>
#include <vector>

#include "automation/engine.h"
#include "automation/library_test_support.h"
#include "emulator/devices.h"
#include "emulator/error_model.h"
#include "emulator/faults.h"
#include "tests/twelve_term_model.h"

namespace qv::lib::testing {
namespace {

class PlanBlocksTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    Connect();
    // Terms that hold at every frequency: they are applied before the
    // instrument holds the whole plan again.
    emu.setErrorModel(emu::idealErrorModel());
    emu.connect(emu::devices::attenuator(10));
  }
  std::string Plan() {
    // With no calibration in force the plan is taken as given.
    st().shared.cal.CalPresent = kFalse;
    return q->SetFreqPlan(3, 29.97, std::int16_t(101), std::int16_t(0));
  }
  // Block writes in the transcript.
  int Blocks() {
    int n = 0;
    for (const emu::ReceivedCommand& c : emu.transcript()) n += c.name == "W" && c.args.size() == 128;
    return n;
  }
};

TEST_F(PlanBlocksTest, AByteInFrontOfABlocksProbeAnswerFailsTheLoadAndTheNextSweepSendsThePlanAgain) {
  // The probes after the first, a middle and the last of the 18 blocks (the
  // header's probe comes first).
  for (const int block : {1, 9, 18}) {
    SCOPED_TRACE("block " + std::to_string(block));
    emu.clearTranscript();
    dialogs->log.clear();
    emu.addFault(emu::Fault::strayInReply("Q", 0, {0x00}).skipping(block));
    EXPECT_EQ(Plan(), "OK");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"critical|Load Freq Sweep|No Response"}));
    EXPECT_EQ(q->GetInfo("ERRFLAG"), "Error");
    EXPECT_EQ(Blocks(), block);

    // The emulator's terms, applied as a full calibration.
    CalData& cal = st().shared.cal;
    cal.CalS11On = cal.CalS21On = cal.CalS11S21On = kFalse;
    cal.Cal12TermOn = cal.CalPresent = kTrue;
    twelve_term::CopyEmulatorTerms(emu, 101, false, cal.Terms);
    emu.clearTranscript();
    EXPECT_EQ(q->Measure("ALL"), "OK");
    EXPECT_EQ(Blocks(), 18) << "the plan was not sent again";
    const Measurement& m = st().shared.meas;
    const emu::SParams dev = emu.deviceAt(emu.decodedPoint(50).freqHz);
    EXPECT_NEAR(m.MeasS21Re[51], dev.s21.real(), 1e-3);
    EXPECT_NEAR(m.MeasS21Im[51], dev.s21.imag(), 1e-3);
  }
}

}  // namespace
}  // namespace qv::lib::testing
