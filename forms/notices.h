#pragma once
// The four small notice windows of the main window; they have no code of
// their own and are shown and hidden by the routines that need them.

#include "platform/controls.h"

namespace qv {

class EEPROMdata : public Window {
 public:
  EEPROMdata();
  ProgressBar* ProgressBar1;
  QLabel* Image1;
  Label* LoadEEPROM;
};

class Updating : public Window {
 public:
  Updating();
  Frame* Frame1;
  Label* Label1;
};

class SweepStopping : public Window {
 public:
  SweepStopping();
  Frame* Frame1;
  Label* Label1;
};

class ShuttingDown : public Window {
 public:
  ShuttingDown();
  Frame* Frame1;
  Label* Label2;
};

}  // namespace qv
