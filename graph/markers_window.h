#pragma once
// The markers window ("Markers Set Up"): markers shown, delta reference,
// active marker and its position, markers on or off, and the peak and
// minimum searches of the active channel.

#include <string>

#include "link/state.h"
#include "platform/controls.h"

namespace qv {

class Forms;

class MarkersSet : public Window {
 public:
  explicit MarkersSet(Forms& forms);

  CheckBox *Check1, *Check2, *Check3, *Check4;  // "Marker 1".."Marker 4" shown
  CheckBox *Check5, *Check6, *Check7, *Check8;  // "Ref"
  OptionButton *Option1, *Option2;              // display markers "On", "Off"
  OptionButton *Option3, *Option4, *Option5, *Option6;  // active marker
  TextBox* Text1;                               // position of the active marker
  OptionButton *Option13, *Option14;            // "MHz", "ns"
  CommandButton* Command2;                      // "Apply"
  CommandButton* Command1;                      // "Exit"
  CommandButton* Command3;                      // peak "Find"
  CheckBox *Check9, *Check10;                   // "-3 dB band", "-6 dB band"
  CommandButton* Command4;                      // minimum "Find"
  CheckBox *Check11, *Check12;                  // "+3 dB band", "+6 dB band"
  Label* Label2;                                // "Ch 1, measuring S11"
  Label* Label1;                                // "Active channel search"

  // Remembered while the program runs, also while the window is closed.
  Flag LoadingControls = kFalse;
  Flag PeakBand3dB = kFalse;
  Flag PeakBand6dB = kFalse;
  Flag MinBand3dB = kFalse;
  Flag MinBand6dB = kFalse;

  void Form_Load();
  void RefCheck_Click(int k);     // Check5..Check8, marker k = 1..4
  void Check9_Click();
  void Check10_Click();
  void Check11_Click();
  void Check12_Click();
  void ActiveOption_Click(int k); // Option3..Option6, marker k = 1..4
  void Command2_Click();          // Apply
  void Command1_Click();          // Exit
  void Command3_Click();          // peak search
  void Command4_Click();          // minimum search

  CheckBox* ShownBox(int k) const;     // Check1..Check4
  CheckBox* RefBox(int k) const;       // Check5..Check8
  OptionButton* ActiveOption(int k) const;  // Option3..Option6
  // Shows point p (1-based) in Text1 in the frequency (MHz) or time (ns) domain.
  void ShowPosition(int p, bool timeDomain);
  // Any channel with IsActive set shows "TD".
  bool TimeDomain() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BandPair(CheckBox* own, CheckBox* partner, Flag& ownFlag, Flag& partnerFlag);
  Forms& forms_;
  // Not filled from the state since it was created or last closed.
  bool unloaded_ = true;
};

}  // namespace qv
