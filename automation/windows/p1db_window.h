#pragma once
// The library's P1dB window: a view on the context's P1dB test
// (automation/power_tests.h), which the remote members use too.

#include <memory>

#include "automation/power_tests.h"
#include "platform/controls.h"
#include "tools/result_graph.h"

namespace qv::lib {

class P1dBForm : public Window {
 public:
  explicit P1dBForm(Context& c);
  ~P1dBForm() override;

  TextBox *Text1, *Text2, *Text3, *Text5, *Text7, *Text4, *Text6;
  CommandButton *Command1, *Command5, *Command4, *Command3, *Command2;
  ResultGraph* NTGraph1;
  PanelStatusBar* StatusBar1;
  Timer Timer2;

  void Form_Load();
  void Command1_Click();  // Start
  void Command5_Click();  // Calibrate
  void Command4_Click();  // Save
  void Command3_Click();  // Print
  void Command2_Click();  // Exit

  P1dBTest& test() { return *test_; }
  std::string ResultsFileText() const;

 private:
  // The test point of Text1; false after its message.
  bool CheckTestFrequency(const std::string& rangeTitle);
  void ReadEntries();

  std::shared_ptr<P1dBTest> test_;
};

}  // namespace qv::lib
