#pragma once
// The calibration window: the frequency plan of the instrument, the
// calibration type with its five standard buttons, Apply Cal, and the kit
// names. It is created once (on first use, when its Form_Load runs) and only
// hidden afterwards, so its done flags and entries live for the whole run.

#include <string>

#include "calibration/cal_measurements.h"
#include "link/state.h"
#include "platform/controls.h"

class QCloseEvent;
class QShowEvent;

namespace qv {

class Forms;
struct Engine;

class Calibration : public Window {
 public:
  explicit Calibration(Forms& forms);

  // Standard buttons (calibration type decides what each measures).
  Frame* Frame1;  // "Reflection"
  CommandButton* O_Cal;
  CommandButton* S_Cal;
  CommandButton* M_Cal;
  Frame* Frame2;  // "Transmission"
  CommandButton* Thru_Cal;
  CommandButton* Iso_Cal;
  // Calibration type.
  Frame* Frame3;  // "Measurement"
  OptionButton* Option3;  // S11
  OptionButton* Option4;  // S21
  OptionButton* Option6;  // S11 + S21
  OptionButton* Option5;  // insertable two-port, two kits
  OptionButton* Option7;  // non-insertable two-port, one kit with a through
  Label* Label8;
  // The plan.
  Frame* Sweep_Range;
  TextBox* Text1;  // start, in the entry unit
  TextBox* Text2;  // stop
  TextBox* Text3;  // step
  OptionButton* Option1;  // MHz
  OptionButton* Option2;  // kHz
  ComboBox* PntsCombo;
  ComboBox* LvlCombo;
  CommandButton* Command1;  // Apply the plan
  // Kits.
  Frame* Frame4;
  TextBox* Text4;  // port-1 kit name
  TextBox* Text5;  // port-2 kit name
  CommandButton* App_Cal;
  CommandButton* Cls_Cal;
  ProgressBar* ProgressBar1;

  // The standards measured for the current calibration.
  Flag LoadDone = kFalse, ShortDone = kFalse, OpenDone = kFalse, IsolationDone = kFalse, ThroughDone = kFalse;
  // The next standard button shows the system-impedance note.
  Flag Z0WarningArmed = kFalse;
  // Reflections seen during the through measurement.
  ThroughReflections Thru;

  // Public operations, also used by the prompt windows and the state file.
  std::string CalReadSerial(int count, int timeoutMs);
  // True when the standard was measured completely.
  bool Match_Cal4(bool port1);
  bool Open_Cal4(bool port1);
  bool Short_Cal4(bool port1);
  bool ThruCal4();
  // Drops the applied calibration (terms and backup stay).
  void DelCal();
  void CopyTerms();

  // Handlers.
  void Form_Load();
  void Option1_Click();
  void Option2_Click();
  void Command1_Click();
  void Cls_Cal_Click();
  void Option3_Click();
  void Option4_Click();
  void Option5_Click();
  void Option6_Click();
  void Option7_Click();
  void M_Cal_Click();
  void S_Cal_Click();
  void O_Cal_Click();
  void Iso_Cal_Click();
  void Thru_Cal_Click();
  void App_Cal_Click();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  Engine& engine();
  CalMeasureContext Context();
  // Plan boxes by the unit in FreqMultiplier.
  void ShowPlan();
  // The five captions back to plain, the done flags cleared.
  void ResetStandards();
  // Standard buttons and the port-2 kit box for a calibration type.
  void EnableStandards(bool reflection, bool isolation, bool through, bool port2Kit);
  void SelectPointsItem();
  // Steps shared by the five standard buttons around the measurement itself;
  // `measure` tells whether the standard now counts as measured.
  void RunStandard(CommandButton* button, const char* title, const char* doneCaption, Flag& done,
                   bool (Calibration::*measure)());
  bool MeasureLoad();
  bool MeasureShort();
  bool MeasureOpen();
  bool MeasureIsolation();
  bool MeasureThrough();

  Forms& forms_;
  bool loaded_ = false;
};

}  // namespace qv
