#pragma once
// The memory window: stores channel data as memory traces, chooses the
// memory maths, erases the memory, and holds the trace-hold choice that the
// graph and the calibration window read. Loaded once, then only hidden.

#include "platform/controls.h"

namespace qv {

class Forms;

class MemoryPara : public Window {
 public:
  explicit MemoryPara(Forms& forms);

  OptionButton* MCH1Select;  // channel to store
  OptionButton* MCH2Select;
  OptionButton* MCH3Select;
  OptionButton* MCH4Select;
  OptionButton* MAllSelect;  // all four channels
  CommandButton* StoreData;
  OptionButton* PlusSelect;      // memory maths "Plus"
  OptionButton* SubtractSelect;  // "Subtract"
  OptionButton* DivideSelect;    // "Divide"
  OptionButton* Holdoff;  // no maximum or minimum hold; selected at load
  OptionButton* Holdmax;  // the memory trace keeps the largest values seen
  OptionButton* Holdmin;  // ... the smallest
  CommandButton* Command2;  // erase all
  CommandButton* Command1;  // close window

  void Form_Load();
  void StoreData_Click();
  void PlusSelect_Click();
  void SubtractSelect_Click();
  void DivideSelect_Click();
  void Command2_Click();
  void Command1_Click();

 private:
  Forms& forms_;
};

}  // namespace qv
