#pragma once
// The library's AM-to-PM window: a view on the context's AM-to-PM test
// (automation/power_tests.h), which the remote members use too.

#include <memory>

#include "automation/power_tests.h"
#include "platform/controls.h"
#include "tools/result_graph.h"

namespace qv::lib {

class AMtoPM : public Window {
 public:
  explicit AMtoPM(Context& c);
  ~AMtoPM() override;

  TextBox *Text7, *Text1, *Text2, *Text3, *Text6, *Text4;
  CommandButton *Command1, *Command5, *Command2, *Command3, *Command4;
  ResultGraph* NTGraph1;
  PanelStatusBar* StatusBar1;
  Timer Timer2;

  void Form_Load();
  void Command1_Click();  // Start
  void Command5_Click();  // Calibrate
  void Command2_Click();  // Save
  void Command3_Click();  // Print
  void Command4_Click();  // Exit

  AmPmTest& test() { return *test_; }
  std::string ResultsFileText() const;

 private:
  bool CheckTestFrequency(const std::string& maxTitle);
  void ReadEntries();
  // The prompt and the ready probe; false after "No Response".
  bool ConnectAndProbe(const char* prompt);

  std::shared_ptr<AmPmTest> test_;
};

}  // namespace qv::lib
