#pragma once
// The memory window: stores channel data as memory traces, memory maths and
// the trace hold.

#include "platform/controls.h"

namespace qv {

class Forms;

class MemoryPara : public Window {
 public:
  explicit MemoryPara(Forms& forms);

  OptionButton* Holdoff;  // no maximum or minimum hold; selected at first

 private:
  Forms& forms_;
};

}  // namespace qv
