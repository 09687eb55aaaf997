#pragma once
// The small modal windows of the calibration procedure. OpenCal, ShortCal and
// MatchCal measure the non-insertable type's standards one port at a time;
// a port button's caption, marked with " *" once measured, is its only done
// flag. ThruCalForm measures that type's through. The isolation-method window
// is calibration/iso_method.h.

#include <string>

#include "calibration/iso_method.h"
#include "platform/controls.h"

class QCloseEvent;

namespace qv {

class Forms;

// One of the three per-port standard windows.
class PortStandardWindow : public Window {
 public:
  CommandButton* Command1;  // port 1
  CommandButton* Command2;  // port 2
  CommandButton* Command3;  // Exit
  Frame* Frame1;

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  // Exit: asks before leaving a port unmeasured.
  void Command3_Click();
  // Both port buttons back to their plain captions.
  void ResetPorts();

 protected:
  struct Texts {
    const char* caption;  // window caption
    const char* port1;    // "Port 1 Open"
    const char* port2;
    const char* question;  // exit question when a port is missing
    const char* title;     // its title
  };
  PortStandardWindow(Forms& forms, const Texts& texts);
  // The measurement of one port (true: port 1); true when it was complete.
  virtual bool Measure(bool port1) = 0;
  void closeEvent(QCloseEvent* e) override;

  Forms& forms_;

 private:
  Texts texts_;
};

class OpenCal : public PortStandardWindow {
 public:
  explicit OpenCal(Forms& forms);

 protected:
  bool Measure(bool port1) override;
};

class ShortCal : public PortStandardWindow {
 public:
  explicit ShortCal(Forms& forms);

 protected:
  bool Measure(bool port1) override;
};

class MatchCal : public PortStandardWindow {
 public:
  explicit MatchCal(Forms& forms);

 protected:
  bool Measure(bool port1) override;
};

class ThruCalForm : public Window {
 public:
  explicit ThruCalForm(Forms& forms);
  Frame* Frame1;
  CommandButton* Command1;  // Measure
  CommandButton* Command2;  // Exit

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  // The last through measurement was complete ("Measure *").
  bool Measured() const;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  Forms& forms_;
};

}  // namespace qv
