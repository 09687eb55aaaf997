#pragma once
// The save-measurement window.

#include "platform/controls.h"

namespace qv {

class Forms;

class SaveMeas : public Window {
 public:
  explicit SaveMeas(Forms& forms);

  CheckBox* Check5;  // "Apply Memory Math"

 private:
  Forms& forms_;
};

}  // namespace qv
