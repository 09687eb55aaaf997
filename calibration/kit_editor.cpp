/*
 * Builds the cal kit editor and drives its buttons. Form_Load and New Kit fill the boxes. Load
 * Existing Kit reads a kit file into Kit. Save Kit imports any checked standard data not yet read,
 * checks the typed numbers, and writes Kit together with the box values to a file.
 * EditorLoadDataRead and EditorThruDataRead record whether Kit's tables already hold the data a
 * checked box asks for. Clearing a box clears its flag. Closing the window only hides it.
 */
#include "calibration/kit_editor.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "link/state.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

namespace {

constexpr double kSpeedOfLight = 299792458;

// The editor holds its values as singles; a typed value that no single can
// hold is refused rather than written as infinity.
bool FitsSingle(double v) { return std::isfinite(v) && std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

// Only a reference to the kits in use is kept, so they must outlive the window; Form_Load is the
// only reader of kit_.
NewCalKit::NewCalKit(const CalKit& kit) : Window("Cal Kit Editor"), kit_(kit) {
  auto* v = new QVBoxLayout(this);
  Label3 = new Label("Kit Values", this);
  v->addWidget(Label3);
  auto* top = new QFormLayout;
  Text1 = new TextBox(this);
  top->addRow("Kit name", Text1);
  v->addLayout(top);

  auto* params = new Frame("Kit parameters", this);
  auto* pl = new QFormLayout(params);
  Option2 = new OptionButton("Male", params, "Check if connector sex of Standard is male");
  Option1 = new OptionButton("Female", params, "Check if connector sex of Standard is female");
  Text2 = new TextBox(params);
  Text2->setToolTip("Reference plane offset of open and short circuit Standards");
  pl->addRow(Option2, Option1);
  pl->addRow("Offset (mm)", Text2);
  v->addWidget(params);

  auto* caps = new Frame("Capacitance coefficients (xE-xx format)", this);
  auto* cl = new QFormLayout(caps);
  // Pointers to the four members let one loop create the boxes: Text4 becomes C0 and Text7 becomes
  // C3, the order Form_Load and the save use.
  TextBox** boxes[] = {&Text4, &Text5, &Text6, &Text7};
  for (int i = 0; i < 4; ++i) {
    *boxes[i] = new TextBox(caps);
    (*boxes[i])->setToolTip("Open circuit capacitance coefficient");
    cl->addRow(QString("C%1").arg(i), *boxes[i]);
  }
  v->addWidget(caps);

  Check1 = new CheckBox("Load data available", this, "Check if calibration data is available for matched load");
  Check2 = new CheckBox("Thru data available", this);
  v->addWidget(Check1);
  v->addWidget(Check2);
  auto* buttons = new QHBoxLayout;
  Command4 = new CommandButton("New Kit", this, "Click to start a new kit");
  Command1 = new CommandButton("Load Existing Kit", this, "Click to load an existing kit for editing");
  Command2 = new CommandButton("Save Kit", this, "Click to save kit to disk");
  Command3 = new CommandButton("Exit", this, "Click to exit");
  for (CommandButton* b : {Command4, Command1, Command2, Command3}) buttons->addWidget(b);
  v->addLayout(buttons);

  Command4->Click = [this] { Command4_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Check1->Click = [this] { Check1_Click(); };
  Check2->Click = [this] { Check2_Click(); };

  // Runs last, once every box exists and the handlers are attached.
  Form_Load();
}

// Fills the boxes from the port-1 values of the kits in use but leaves Kit untouched, so Kit keeps
// whatever an earlier load or save left in it.
void NewCalKit::Form_Load() {
  const CalKit& k = kit_;
  Text1->SetText("New kit");
  Option2->SetValue(true);
  Check1->SetValue(0);
  Check2->SetValue(0);
  // Both boxes and both flags start clear, so a first save writes no tables.
  EditorLoadDataRead = EditorThruDataRead = false;
  // The offset is kept in metres; scaling by 1000 shows millimetres, so 0.0125 m reads 12.50.
  Text2->SetText(FormatSingle(k.Kit1Offset * 1000.0f, "#0.00"));
  Text4->SetText(Format(k.Kit1OpenC0, "#0.0E+00"));
  Text5->SetText(Format(k.Kit1OpenC1, "#0.0E+00"));
  Text6->SetText(Format(k.Kit1OpenC2, "#0.0E+00"));
  Text7->SetText(Format(k.Kit1OpenC3, "#0.0E+00"));
}

// The tables stay: with both boxes clear they are not written.
void NewCalKit::Command4_Click() {
  // Resets the boxes to blank values: offset and coefficients become zero, not the values of the
  // kits in use.
  Text1->SetText("New kit");
  Option2->SetValue(true);
  Check1->SetValue(0);
  Check2->SetValue(0);
  EditorLoadDataRead = false;
  Text2->SetText(Format(0, "#0.00"));
  for (TextBox* b : {Text4, Text5, Text6, Text7}) b->SetText(Format(0, "#0.0E+00"));
}

void NewCalKit::Check1_Click() {
  // Only unchecking acts: it drops the flag, so a save with the box checked again asks for a data
  // file.
  if (Check1->Value() == 0) EditorLoadDataRead = false;
}

void NewCalKit::Check2_Click() {
  if (Check2->Value() == 0) EditorThruDataRead = false;
}

void NewCalKit::Command1_Click() {
  // LoadKitForEditor parses into a copy and replaces Kit only on success.
  const EditorLoadResult r = LoadKitForEditor(Kit);
  // After a failure (already reported) the kit, fields and boxes stay.
  if (r.outcome != EditorLoadOutcome::Loaded) return;
  Check1->SetValue(r.loadDataRead ? 1 : 0);
  EditorLoadDataRead = r.loadDataRead;
  EditorThruDataRead = false;
  // The thru box changes only when the result asks for it, while its flag is cleared and then set
  // from the read.
  if (r.thruBoxTouched) Check2->SetValue(r.thruBoxChecked ? 1 : 0);
  EditorThruDataRead = r.thruDataRead;
  Text1->SetText(Kit.Name);
  (Kit.Male ? Option2 : Option1)->SetValue(true);
  Text2->SetText(FormatSingle(static_cast<float>(Kit.Offset) * 1000.0f, "#0.00"));
  Text4->SetText(Format(Kit.C0, "#0.0E+00"));
  Text5->SetText(Format(Kit.C1, "#0.0E+00"));
  Text6->SetText(Format(Kit.C2, "#0.0E+00"));
  Text7->SetText(Format(Kit.C3, "#0.0E+00"));
  const char* note = nullptr;
  // Picks the note for whichever tables came with the file; with neither, no message is shown.
  if (r.thruDataRead && r.loadDataRead)
    note = "This kit has Load and Thru data. If the new kit is to have different data, uncheck and then re-check the "
           "data boxes, else leave boxes unchecked.";
  else if (r.thruDataRead)
    note = "This kit has Thru data. If the new kit is to have different data, uncheck and then re-check the thru "
           "data box, else leave box unchecked.";
  else if (r.loadDataRead)
    note = "This kit has Load data. If the new kit is to have different data, uncheck and then re-check the load "
           "data box, else leave box unchecked.";
  if (note) MsgBox(note, MsgButtons::OK, MsgStyle::Information, "Cal Kit Editor");
}

void NewCalKit::Command2_Click() { SaveKitFromEditor(); }

void NewCalKit::SaveKitFromEditor() {
  // A checked box whose table was not filled from a file asks for one; Cancel stops the whole save
  // before any value is stored.
  if (Check1->Value() != 0 && !EditorLoadDataRead) {
    if (MsgBox("Select file holding Match Load data", MsgButtons::OKCancel, MsgStyle::None, "Save Kit") ==
        MsgResult::Cancel)
      return;
    // A return of 1 (read error or cancelled dialog) unchecks the box, so the file is written
    // without that table; answering No stops the save.
    if (ImportLoadData(Kit.LoadStdData) == 1) {
      Check1->SetValue(0);
      EditorLoadDataRead = false;
      if (MsgBox("Error reading Load data. Continue?", MsgButtons::YesNo, MsgStyle::None, "Load data") ==
          MsgResult::No)
        return;
    }
  }
  if (Check2->Value() != 0 && !EditorThruDataRead) {
    if (MsgBox("Select file holding Thru Standard data", MsgButtons::OKCancel, MsgStyle::None, "Save Kit") ==
        MsgResult::Cancel)
      return;
    if (ImportThruData(Kit.ThruStdData) == 1) {
      Check2->SetValue(0);
      EditorThruDataRead = false;
      if (MsgBox("Error reading Thru data. Continue?", MsgButtons::YesNo, MsgStyle::None, "Load data") ==
          MsgResult::No)
        return;
    }
  }

  // Val reads each box's leading number; the offset is typed in mm and divided by 1000, so "12.5"
  // becomes 0.0125 m.
  const double typed[] = {Val(Text4->Text()), Val(Text5->Text()), Val(Text6->Text()), Val(Text7->Text()),
                          Val(Text2->Text()) / 1000};
  // Every value is checked before any is stored, so an overflow leaves Kit's coefficients and
  // offset as they were.
  for (double v : typed) {
    if (!FitsSingle(v)) {
      MsgBox("Overflow", MsgButtons::OK, MsgStyle::Exclamation, kKitWriteErrorTitle);
      return;
    }
  }
  Kit.C0 = static_cast<float>(typed[0]);
  Kit.C1 = static_cast<float>(typed[1]);
  Kit.C2 = static_cast<float>(typed[2]);
  Kit.C3 = static_cast<float>(typed[3]);
  const float offset = static_cast<float>(typed[4]);
  Kit.Offset = offset;
  // One-way delay from the single offset: 0.0125 m divided by c is about 4.17e-11 s.
  Kit.OffsetDelay = offset / kSpeedOfLight;

  // Name, sex and data flags go into a copy from the boxes; the numbers above stay in Kit even if
  // the save dialog is then cancelled.
  KitRecord out = Kit;
  out.Name = Text1->Text();
  // Male unless Female is selected.
  out.Male = !Option1->Value();
  out.LoadData = Check1->Value() != 0;
  out.ThruData = Check2->Value() != 0;
  SaveKitFile(Text1->Text(), out);
}

void NewCalKit::Command3_Click() { hide(); }

void NewCalKit::closeEvent(QCloseEvent* e) {
  // The window and its Kit stay alive; closing only hides it, like Exit.
  e->ignore();
  hide();
}

}  // namespace qv
