// Loading a frequency plan into the emulated analyser: the conversation, the
// progress it reports, and what the instrument makes of the records.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/instrument_tables.h"
#include "platform/messages.h"
#include "platform/serial_port.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

class Recorder : public Frontend {
 public:
  void SetStatusPanel(int panel, const std::string& text) override {
    if (panel == 3) panel3.push_back(text);
  }
  void SetCalProgress(int value) override { progress.push_back(value); }
  std::vector<std::string> panel3;
  std::vector<int> progress;
};

class PlanLoading : public testing::EmulatorFixture<Recorder> {
 protected:
  void Plan(int points, double start, double stop) { SetPlan(points, start, stop); }

};

TEST_F(PlanLoading, AFullPlanGoesOutIn181BlocksEachFollowedByAProbe) {
  Plan(1024, 3e6, 3.08e9);
  state->cal.CalS21On = kTrue;
  state->cal.CalSweepChanged = kTrue;
  LoadFreqSweep(engine);

  const std::vector<std::string> got = Transcript();
  std::vector<std::string> expected = {"Q", "W 2 0 0 [2]"};
  for (int b = 0; b < 181; ++b) {
    const int a = 2 + 125 * b;
    expected.push_back("W 125 " + std::to_string(a / 256) + " " + std::to_string(a % 256) + " [125]");
    expected.push_back("Q");
  }
  EXPECT_EQ(got, expected);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(Transcript(true)[1], "W 2 0 0 4 0") << "the point count, high byte first";
  EXPECT_EQ(got[got.size() - 2], "W 125 87 230 [125]") << "the last block starts at 22502";

  // Progress: 0 before the first block, then Int(100 b / 180) after block b.
  ASSERT_EQ(ui.progress.size(), 182u);
  EXPECT_EQ(ui.progress[0], 0);
  EXPECT_EQ(ui.progress[1], 0);
  EXPECT_EQ(ui.progress[2], 0);   // 100 / 180
  EXPECT_EQ(ui.progress[3], 1);   // 200 / 180
  EXPECT_EQ(ui.progress[91], 50); // block 90
  EXPECT_EQ(ui.progress.back(), 100);

  EXPECT_TRUE(IsSet(state->run.SweepLoaded));
  EXPECT_EQ(ui.panel3, std::vector<std::string>{"S21 Cal ?"});
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(PlanLoading, TheInstrumentSweepsThePlannedFrequenciesAtTheWantedLevel) {
  struct Case {
    int points;
    double start, stop, level;
  };
  const Case cases[] = {
      {51, 3e6, 3e9, 0},
      // Across the band edges and the 1.8495 GHz change of base.
      {101, 700e6, 1.9e9, -10},
      {1024, 3e6, 3.08e9, -4},
      // Fewer than six points fit in one block; the progress must not divide by zero.
      {5, 1.84e9, 1.86e9, 0},
      {2, 100e6, 200e6, -20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points");
    Plan(c.points, c.start, c.stop);
    state->settings.Port1Level = c.level;
    ui.progress.clear();
    state->run.SweepLoaded = kFalse;
    LoadFreqSweep(engine);
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    EXPECT_EQ(ui.progress.back(), 100);
    EXPECT_EQ(emu.state().numPoints, c.points);
    const std::vector<emu::DecodedRecord> points = emu.decodedPoints();
    ASSERT_EQ(points.size(), static_cast<size_t>(c.points));
    for (int p = 0; p < c.points; ++p) {
      const double f = c.start + p * state->settings.FreqStep;
      EXPECT_TRUE(points[static_cast<size_t>(p)].locked) << p << ": " << points[static_cast<size_t>(p)].problem;
      EXPECT_NEAR(points[static_cast<size_t>(p)].freqHz, f, 1e3) << "point " << p;
      // The emulated hardware gives whole dB steps, so the nearest code hits
      // the wanted level exactly.
      EXPECT_EQ(emu.pointStimulus(p).levelDbm, c.level) << "point " << p;
    }
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(PlanLoading, AnUnansweredProbeStopsTheLoadWhereItIs) {
  // The probe after the third block goes unanswered. The fault is set when
  // the probe after the second block has been answered: the program sends the
  // third block only then, and the emulator reads nothing new before its
  // observer returns.
  int probes = 0;
  emu.setCommandObserver([&](const emu::ReceivedCommand& c) {
    if (c.name == "Q" && ++probes == 3) emu.addFault(emu::Fault::noReply("Q", 1));
  });
  Plan(101, 3e6, 3e9);
  LoadFreqSweep(engine);
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::Critical, "Load Freq Sweep", "No Response", MsgButtons::OK}));
  EXPECT_FALSE(IsSet(state->run.SweepLoaded));
  const std::vector<std::string> got = Transcript();
  ASSERT_EQ(got.size(), 2u + 3 * 2);
  EXPECT_EQ(got.back(), "Q");
  EXPECT_EQ(got[got.size() - 2], "W 125 0 252 [125]");
  EXPECT_TRUE(ui.panel3.empty());

  // Without an answer to the first probe nothing is written.
  emu.setCommandObserver(nullptr);
  testing::StartTranscript(emu);
  dialogs->log.clear();
  emu.addFault(emu::Fault::noReply("Q", 1));
  LoadFreqSweep(engine);
  EXPECT_EQ(Transcript(), std::vector<std::string>{"Q"});
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].title, "Load Freq Sweep");
  EXPECT_FALSE(IsSet(state->run.SweepLoaded));
}

}  // namespace
}  // namespace qv
