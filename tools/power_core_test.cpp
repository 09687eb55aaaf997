// The power tests' shared kernels: phase steps across the half turn, the
// receiver-table conversion with and without the library's floor, and the
// result graphs as the plot operations they ask for.
#include "tools/power_core.h"

#include <gtest/gtest.h>

#include "tools/regression.h"

namespace qv {
namespace {

TEST(PowerCore, PhaseStepsFoldIntoTheHalfOpenTurn) {
  struct Case {
    double from, to, step;
  } cases[] = {
      {10, 5, 5},        {-179, 179, 2},  // crossing -180 downwards
      {179, -179, -2},                    // crossing +180 upwards
      {180, -180, 0},    {-90, 90, 180},  // exactly half a turn stays +180
      {90, -90, 180},    {0, 0, 0},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(PhaseStep(c.from, c.to), c.step) << c.from << " " << c.to;
}

TEST(PowerCore, ReceivedLevelUsesTheRecordTheTemperatureAndTheFloor) {
  struct Case {
    float a, b, tableT, floor;
    double amplitude;  // volts x 10000
    float temperature;
    double dbm;
  } cases[] = {
      {100, -10, 25, 0, 1000, 25, -10},      // the record's own amplitude: its level
      {100, -10, 25, 0, 10000, 25, 10},      // ten times the amplitude: +20 dB
      {100, -10, 25, 0, 1000, 35, -9.5},     // 10 degC warmer: +0.5 dB
      {0, -10, 25, 1e-8f, 1e-7, 25, -10},    // an empty record divides by the floor
  };
  for (const Case& c : cases) {
    const RxReference rx{{c.a, c.b}, c.tableT, c.floor};
    EXPECT_NEAR(ReceivedLevelDbm(c.amplitude, c.temperature, rx), c.dbm, 1e-5) << c.a << " " << c.amplitude;
  }
}

TEST(PowerCore, P1dBGraphAsksForItsOperationsInOrder) {
  LevelArray gain{}, out{};
  for (int k = 0; k < kLevelSteps; ++k) gain[k] = 20, out[k] = 10 - k;
  RecordingPlot plot;
  DrawP1dBGraph(plot, gain, out, 1.5, 20, 0.5f);
  EXPECT_EQ(plot.calls, (std::vector<std::string>{"clear", "captions Pin (dBm)|(dB/dBm)",
                                                  "range -24 -1  9  42 ", "element 0 0,0,255 Gain",
                                                  "element 1 255,0,0 Pout", "names on"}));
  ASSERT_EQ(plot.points.size(), 2u);
  ASSERT_EQ(plot.points[0].size(), 21u);
  EXPECT_DOUBLE_EQ(plot.points[0].front().x, -31.5);  // -20 dBm first
  EXPECT_DOUBLE_EQ(plot.points[1].back().y, 30);
}

TEST(PowerCore, AmToPmReadoutFitsTheLevelsNearestToIt) {
  LevelArray gain{}, out{}, slopes{};
  for (int k = 0; k < kLevelSteps; ++k) gain[k] = 20, out[k] = 20 - k, slopes[k] = 0.5 * (20 - k);
  // Input levels run from -20 (k = 20) to 0 dBm; the slope is 0.5 x (Pin + 20).
  RegressionObject fit;
  EXPECT_NEAR(AmPmAt(fit, gain, out, 0, slopes, -7.25), 6.375, 1e-9);
  EXPECT_FALSE(ReadoutOutside(gain, out, 0, -20));
  EXPECT_TRUE(ReadoutOutside(gain, out, 0, -20.01));
  EXPECT_TRUE(ReadoutOutside(gain, out, 0, 0.01));
  RecordingPlot plot;
  DrawAmPmGraph(plot, gain, out, 0, slopes);
  EXPECT_EQ(plot.calls, (std::vector<std::string>{"clear", "captions Pin (dBm)|(deg/dB)", "range -21  1 -1  11 ",
                                                  "element 0 0,0,255 "}));
  EXPECT_EQ(plot.points[0].size(), 21u);
}

}  // namespace
}  // namespace qv
