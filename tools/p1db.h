#pragma once
// The P1dB compression test window, and what it shares with the AM-to-PM
// test: the single-point level sweep from 0 to -20 dBm, the receiver table
// file and the small result graph.

#include <QWidget>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/complex_math.h"
#include "link/level_sweep.h"
#include "platform/controls.h"
#include "tools/power_core.h"
#include "tools/result_graph.h"

namespace qv {

class Forms;
class RegressionObject;

// The receiver table: entry i belongs to 3 + i MHz (RxTableEntry: a is the
// reading in the unit of the sweeps' output amplitude / 10, b the power in
// dBm giving it).
constexpr int kRxTableEntries = 3073;
constexpr int kRxTableRead = 3070;
using RxTable = std::array<RxTableEntry, kRxTableEntries>;
// Reads the 3070 pairs and the temperature value z that follow them; the
// table's temperature is 15 + z/10 degC. False when the file is missing or
// holds fewer numbers.
bool ReadRxTable(const std::filesystem::path& file, RxTable& table, float& tcal);
// The table entry of a frequency in Hz, kept inside the entries read.
int RxTableIndex(double freqHz);

// The level sweep (link/level_sweep.h) at plan point p (0-based) on the
// program's link, with its timers: each corrected reading goes to `each` with
// k = -level. A silent instrument shows "No Response" titled `title` and ends
// the sweep with NoResponse set; Port1Level holds the user's value again on
// every return. True when all 21 levels were measured.
bool RunLevelSweep(Forms& forms, int p, const std::string& title, float& temperature,
                   const std::function<void(int k, const LevelReading&)>& each);
// "Port 2 Overload!" with one beep per Timer2 period.
void ReportPort2Overload(Forms& forms);
// "YI" with the point's two bytes.
void SelectPoint(Forms& forms, int p);
// The common checks of the two test windows.
double RoundTwoDecimals(double v);
// Nearest plan point of a test frequency in MHz; -1 when outside the plan.
int PlanPointOf(Forms& forms, double mhz);
// The plan point the windows propose when loaded.
double MiddleFrequencyMHz(Forms& forms);

// Hourglass while the instrument measures; the previous pointer comes back.
class WaitPointer {
 public:
  WaitPointer();
  ~WaitPointer();
  void Restore();

 private:
  bool active_ = true;
};

// Prints a picture of the window fitted to the page; messages as the windows show them.
void PrintWindowPicture(QWidget* window);

class P1dBForm : public Window {
 public:
  explicit P1dBForm(Forms& forms);
  ~P1dBForm() override;

  TextBox *Text1, *Text2, *Text3, *Text5, *Text7, *Text4, *Text6;
  CommandButton *Command5, *Command1, *Command4, *Command3, *Command2;
  ResultGraph* NTGraph1;

  void Form_Load();
  void Command5_Click();
  void Command1_Click();
  void Command4_Click();
  void Command3_Click();
  void Command2_Click();

  void MeasureThroughCal(int point);
  void MeasureCompression(int point, const std::filesystem::path& rxFile, double inputAtten,
                          double outputAtten, float cableLoss, float& gain, double& p1dB);

  bool CalDone() const { return calDone_; }
  // The result file's text.
  std::string ResultFileText() const;

 private:
  // Frequency check and entries; false when refused (Timer1 is on again then).
  bool CheckTestFrequency(const std::string& rangeTitle);
  void ReadEntries();

  Forms& forms_;
  std::array<float, kLevelSteps> thruRe_{}, thruIm_{};
  std::array<double, kLevelSteps> gainDb_{}, outPower_{};
  RxTable rxTable_{};
  bool p1dBUncertain_ = false;
  std::unique_ptr<RegressionObject> fitObject_;
  int testPoint_ = 0;
  bool calDone_ = false;
  int calPoint_ = 0;
  double inputAtten_ = 0, outputAtten_ = 0;
  float cableLoss_ = 0;
  float gainResult_ = 0;
  double p1dBResult_ = 0;
};

}  // namespace qv
