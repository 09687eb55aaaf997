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

// Typed values take effect only when they fit the kit's fields; the rules
// are shared with the library's cal-kit window (kit_files.h).
void ReadOffset(const TextBox* box, float& offset, float& delay) {
  if (const std::optional<KitOffset> k = KitOffsetFromText(box->Text())) offset = k->Offset, delay = k->Delay;
}

void ReadCoefficient(const TextBox* box, double& c) {
  if (const std::optional<double> v = KitCoefficientFromText(box->Text())) c = *v;
}

}  // namespace

CalKitForm::CalKitForm(Forms& forms) : Window("Calibration Kit Parameters"), forms_(forms) {
  TextBox* c1[4];
  TextBox* c2[4];
  auto* v = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  h->addWidget(KitPortFrame(this, "Port 1", {Text1, Option2, Option1, Text2, c1, Check1}, nullptr, kLoadTip));
  h->addWidget(KitPortFrame(this, "Port 2", {Text3, Option4, Option3, Text8, c2, Check2},
                           "Name of kit to be used on port 2", kLoadTip));
  v->addLayout(h);
  Text4 = c1[0], Text5 = c1[1], Text6 = c1[2], Text7 = c1[3];
  Text9 = c2[0], Text10 = c2[1], Text11 = c2[2], Text12 = c2[3];
  Check3 = new CheckBox("Thru data available", this, "Checked if Thru data is available. Use Kit Editor to change");
  v->addWidget(Check3);
  auto* buttons = new QHBoxLayout;
  Command1 = new CommandButton("Load P1 Kit", this, "Click to load port 1 kit from disk");
  Command5 = new CommandButton("Load P2 Kit", this, "Click to load port 2 kit from disk");
  Command2 = new CommandButton("Cal Kit Editor", this);
  Command4 = new CommandButton("Apply", this, "Click to apply selected kits");
  Command3 = new CommandButton("Exit", this, "Click to exit");
  for (CommandButton* b : {Command1, Command5, Command2, Command4, Command3}) buttons->addWidget(b);
  v->addLayout(buttons);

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

void CalKitForm::ShowPort1() {
  const CalKit& k = forms_.state.kit;
  Text1->SetText(k.Kit1Name);
  (IsSet(k.Kit1Male) ? Option2 : Option1)->SetValue(true);
  Text2->SetText(KitOffsetText(k.Kit1Offset));
  Text4->SetText(KitCoefficientText(k.Kit1OpenC0));
  Text5->SetText(KitCoefficientText(k.Kit1OpenC1));
  Text6->SetText(KitCoefficientText(k.Kit1OpenC2));
  Text7->SetText(KitCoefficientText(k.Kit1OpenC3));
}

void CalKitForm::ShowPort2() {
  const CalKit& k = forms_.state.kit;
  Text3->SetText(k.Kit2Name);
  (IsSet(k.Kit2Male) ? Option4 : Option3)->SetValue(true);
  Text8->SetText(KitOffsetText(k.Kit2Offset));
  Text9->SetText(KitCoefficientText(k.Kit2OpenC0));
  Text10->SetText(KitCoefficientText(k.Kit2OpenC1));
  Text11->SetText(KitCoefficientText(k.Kit2OpenC2));
  Text12->SetText(KitCoefficientText(k.Kit2OpenC3));
}

void CalKitForm::Form_Load() {
  const CalKit& k = forms_.state.kit;
  ShowPort1();
  ShowPort2();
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
  ShowPort1();
}

void CalKitForm::Command5_Click() {
  const KitLoadResult r = LoadPort2Kit(forms_.state.kit);
  if (r.outcome != KitLoadOutcome::Loaded) return;
  Check2->SetValue(r.loadBoxChecked ? 1 : 0);
  ShowPort2();
}

void CalKitForm::Command2_Click() { forms_.newCalKit().ShowModeless(); }

void CalKitForm::Command4_Click() {
  CalKit& k = forms_.state.kit;
  k.LoadDataRead1 = k.LoadDataPresent1 = ToFlag(Check1->Value() != 0);
  if (Check3->Value() == 0) k.ThruDataPresent = kFalse;
  k.Kit1Name = Text1->Text();
  ReadOffset(Text2, k.Kit1Offset, k.Kit1OffsetDelay);
  k.Kit1Male = ToFlag(Option2->Value());
  ReadCoefficient(Text4, k.Kit1OpenC0);
  ReadCoefficient(Text5, k.Kit1OpenC1);
  ReadCoefficient(Text6, k.Kit1OpenC2);
  ReadCoefficient(Text7, k.Kit1OpenC3);
  k.LoadDataRead2 = k.LoadDataPresent2 = ToFlag(Check2->Value() != 0);
  k.Kit2Name = Text3->Text();
  ReadOffset(Text8, k.Kit2Offset, k.Kit2OffsetDelay);
  k.Kit2Male = ToFlag(Option4->Value());
  ReadCoefficient(Text9, k.Kit2OpenC0);
  ReadCoefficient(Text10, k.Kit2OpenC1);
  ReadCoefficient(Text11, k.Kit2OpenC2);
  ReadCoefficient(Text12, k.Kit2OpenC3);
  Calibration& cw = forms_.calibration();
  cw.Text5->SetText(k.Kit2Name);
  cw.Text4->SetText(k.Kit1Name);
  cw.repaint();
}

void CalKitForm::Command3_Click() { hide(); }

void CalKitForm::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
}

}  // namespace qv
