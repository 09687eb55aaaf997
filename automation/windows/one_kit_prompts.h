#pragma once
// The one-kit (non-insertable) calibration's prompts, opened by the
// calibration window's standard buttons: OpenCal, ShortCal and MatchCal
// measure their standard one port at a time, ThruCalForm the characterised
// through. Each button measures as MeasCal does and is marked " *" once its
// step is done; Exit hides the prompt.

#include "automation/calibration_window_model.h"
#include "automation/context.h"
#include "platform/controls.h"

namespace qv::lib {

class PortStandardPrompt : public Window {
 public:
  Frame* Frame1;            // "Click to Measure"
  CommandButton* Command1;  // port 1
  CommandButton* Command2;  // port 2
  CommandButton* Command3;  // "Exit"

 protected:
  struct Texts {
    const char* caption;  // the window's caption
    const char* port1;    // "Port 1 Open"
    const char* port2;
    const char* keyword;  // the MeasCal standard without its port: "OPEN"
    Flag CalibrationSteps::*port1Done;
    Flag CalibrationSteps::*port2Done;
  };
  PortStandardPrompt(Context& context, const Texts& texts);
  void showEvent(QShowEvent* e) override;

 private:
  void Measure(bool port1);
  void ShowCaptions();
  Context& context_;
  Texts texts_;
};

class OpenCal : public PortStandardPrompt {
 public:
  explicit OpenCal(Context& context);
};
class ShortCal : public PortStandardPrompt {
 public:
  explicit ShortCal(Context& context);
};
class MatchCal : public PortStandardPrompt {
 public:
  explicit MatchCal(Context& context);
};

class ThruCalForm : public Window {
 public:
  explicit ThruCalForm(Context& context);
  Frame* Frame1;            // "Click to Measure"
  CommandButton* Command1;  // "Measure"
  CommandButton* Command2;  // "Exit"

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void ShowCaption();
  Context& context_;
};

}  // namespace qv::lib
