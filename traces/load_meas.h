#pragma once
// The load-measurement window: a Touchstone file into the memory traces.

#include "platform/controls.h"

namespace qv {

class Forms;

class LoadMeas : public Window {
 public:
  explicit LoadMeas(Forms& forms);

 private:
  Forms& forms_;
};

}  // namespace qv
