/*
 * Builds the calibration-kit window from one frame per port plus a through box, and wires its five
 * buttons to the handlers below. Form_Load fills the boxes from the kit in the state. A kit file
 * loaded with either Load button changes the state at once and then refreshes that port's boxes.
 * Typed values and box changes reach the state only through Apply, which also passes the kit names
 * on to the calibration window. Closing the window only hides it, so its controls keep their
 * values.
 */
#include "calibration/cal_kit_form.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "calibration/calibration_window.h"
#include "calibration/kit_editor.h"
#include "calibration/kit_files.h"
#include "calibration/kit_port_frame.h"
#include "forms/forms.h"
#include "link/state.h"

namespace qv {

namespace {

constexpr const char* kLoadTip = "Checked if matched load data is available. Use Kit Editor to change";

}  // namespace

CalKitForm::CalKitForm(Forms& forms) : Window("Calibration Kit Parameters"), forms_(forms) {
  auto* v = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  h->addWidget(KitPortFrame(this, "Port 1", Port1(), nullptr, kLoadTip));
  h->addWidget(KitPortFrame(this, "Port 2", Port2(), "Name of kit to be used on port 2", kLoadTip));
  v->addLayout(h);
  Check3 = new CheckBox("Thru data available", this, "Checked if Thru data is available. Use Kit Editor to change");
  v->addWidget(Check3);
  // The buttons are created by this row, so the Click handlers can only be attached after this
  // line.
  v->addLayout(KitButtonRow(this, {Command1, Command5, Command2, Command4, Command3}, {}));

  Command1->Click = [this] { Command1_Click(); };
  Command5->Click = [this] { Command5_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  // The boxes take effect through Apply only.
  Check1->Click = [this] { repaint(); };
  Check2->Click = [this] { repaint(); };

  Form_Load();
}

// The same bundle builds the frame, is filled by ShowKitPort and is read by ReadKitPort, so each
// position must keep naming the same control in all three uses.
KitPortBoxes CalKitForm::Port1() {
  return {Text1, Option2, Option1, Text2, Text4, Text5, Text6, Text7, Check1};
}

KitPortBoxes CalKitForm::Port2() {
  return {Text3, Option4, Option3, Text8, Text9, Text10, Text11, Text12, Check2};
}

void CalKitForm::Form_Load() {
  CalKit& k = forms_.state.kit;
  ShowKitPort(Port1(), KitPortOf(k, 1));
  ShowKitPort(Port2(), KitPortOf(k, 2));
  // A load box shows checked only when the table was both read and marked present; either flag
  // alone leaves it unchecked.
  Check1->SetValue(IsSet(k.LoadDataRead1) && IsSet(k.LoadDataPresent1) ? 1 : 0);
  Check2->SetValue(IsSet(k.LoadDataRead2) && IsSet(k.LoadDataPresent2) ? 1 : 0);
}

void CalKitForm::Command1_Click() {
  const KitLoadResult r = LoadPort1Kit(forms_.state.kit);
  // A failed read has said why and left the kit, so the boxes still fit it.
  if (r.outcome != KitLoadOutcome::Loaded) return;
  Check1->SetValue(r.loadBoxChecked ? 1 : 0);
  if (r.thruBoxTouched) {
    Check3->SetValue(r.thruBoxChecked ? 1 : 0);
    // Without a through standard the one-kit type cannot be calibrated.
    if (!r.thruBoxChecked) {
      Calibration& cw = forms_.calibration();
      if (cw.Option7->Value()) cw.Option5->SetValue(true);
    }
  }
  // The file has replaced the port-1 values, so the boxes are redrawn from the state.
  ShowKitPort(Port1(), KitPortOf(forms_.state.kit, 1));
}

void CalKitForm::Command5_Click() {
  const KitLoadResult r = LoadPort2Kit(forms_.state.kit);
  if (r.outcome != KitLoadOutcome::Loaded) return;
  Check2->SetValue(r.loadBoxChecked ? 1 : 0);
  ShowKitPort(Port2(), KitPortOf(forms_.state.kit, 2));
}

void CalKitForm::Command2_Click() { forms_.newCalKit().ShowModeless(); }

void CalKitForm::Command4_Click() {
  CalKit& k = forms_.state.kit;
  // Apply sets both load flags from the box. An unchecked through box clears ThruDataPresent, but
  // a checked one never sets it.
  k.LoadDataRead1 = k.LoadDataPresent1 = ToFlag(Check1->Value() != 0);
  if (Check3->Value() == 0) k.ThruDataPresent = kFalse;
  ReadKitPort(Port1(), KitPortOf(k, 1));
  k.LoadDataRead2 = k.LoadDataPresent2 = ToFlag(Check2->Value() != 0);
  ReadKitPort(Port2(), KitPortOf(k, 2));
  Calibration& cw = forms_.calibration();
  cw.Text5->SetText(k.Kit2Name);
  cw.Text4->SetText(k.Kit1Name);
  cw.repaint();
}

void CalKitForm::Command3_Click() { hide(); }

void CalKitForm::closeEvent(QCloseEvent* e) {
  // Ignoring the close keeps the window and its controls alive, because they also serve as the
  // store.
  e->ignore();
  hide();
}

}  // namespace qv
