#pragma once
// The AM-to-PM conversion test window: the phase change of a device per dB
// of output power, from a level sweep with the device against one with a
// through, read off a local fit at a chosen input power.

#include <array>
#include <memory>
#include <string>

#include "platform/controls.h"
#include "tools/p1db.h"

namespace qv {

class Forms;
class RegressionObject;

class AMtoPM : public Window {
 public:
  explicit AMtoPM(Forms& forms);
  ~AMtoPM() override;

  TextBox *Text1, *Text2, *Text3, *Text6, *Text7, *Text4;
  CommandButton *Command1, *Command5, *Command2, *Command3, *Command4;
  ResultGraph* NTGraph1;

  void Form_Load();
  void Command5_Click();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();
  // point 1-based; calibration true stores the through phases.
  void MeasurePowerSweep(int point, bool calibration);

  bool CalDone() const { return calDone_; }
  double AmPmResult() const { return amPmResult_; }
  float RxTemperature() const { return rxTemperature_; }
  std::string ResultFileText() const;

 private:
  bool CheckTestFrequency(const std::string& title);
  void ReadEntries();
  // Takes the entries, asks for the connection and probes the instrument;
  // false, with Timer1 back on, when it does not answer.
  bool ConnectAndProbe(const char* prompt);
  double Pin(int k) const { return (outPower_[k] - gainDb_[k]) - inputAtten_; }

  Forms& forms_;
  int testPoint_ = 0;
  int calPoint_ = -1;
  bool calDone_ = false;
  double inputAtten_ = 0, outputAtten_ = 0;
  std::array<double, kLevelSteps> gainDb_{}, outPower_{}, thruPhase_{}, dutPhase_{}, amPmStep_{};
  double amPmResult_ = 0;
  bool readoutWarning_ = false;
  float rxTemperature_ = 0;
  RxTable rxTable_{};
  std::unique_ptr<RegressionObject> fitObject_;
};

}  // namespace qv
