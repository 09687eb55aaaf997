#pragma once
// The utility windows opened from the Tools and Utilities menus.

#include "platform/controls.h"

namespace qv {

class Forms;

class HardwareInfo : public Window {
 public:
  explicit HardwareInfo(Forms& forms);
 private:
  Forms& forms_;
};

class DiagnosticsTests : public Window {
 public:
  explicit DiagnosticsTests(Forms& forms);
  // Result boxes: synthesiser range, test levels, receiver levels, crosstalk, dc offset.
  TextBox *Text1, *Text3, *Text4, *Text5, *Text6;
 private:
  Forms& forms_;
};

class EepromBk : public Window {
 public:
  explicit EepromBk(Forms& forms);
 private:
  Forms& forms_;
};

class EepromRest : public Window {
 public:
  explicit EepromRest(Forms& forms);
 private:
  Forms& forms_;
};

class FreqGen : public Window {
 public:
  explicit FreqGen(Forms& forms);
 private:
  Forms& forms_;
};

class P1dBForm : public Window {
 public:
  explicit P1dBForm(Forms& forms);
 private:
  Forms& forms_;
};

class AMtoPM : public Window {
 public:
  explicit AMtoPM(Forms& forms);
 private:
  Forms& forms_;
};

}  // namespace qv
