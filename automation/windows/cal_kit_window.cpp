#include "automation/windows/cal_kit_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <optional>

#include "automation/kit_store.h"
#include "automation/member_support.h"
#include "automation/windows/window_host.h"
#include "calibration/kit_files.h"
#include "calibration/kit_port_frame.h"
#include "platform/data_folder.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

constexpr const char* kP1ImportTitle = "P1 Load Cal";
constexpr const char* kP2ImportTitle = "P2 Load Cal";

constexpr const char* kLoadTip = "Checked if matched load data is available";

// A load-standard file into `table`, read into a copy first so that a file
// refused part-way leaves the table in use as it was.
std::int16_t ImportLoadTable(LoadTable& table, const char* errorTitle) {
  FileDialogRequest r;
  r.filter = kDataFileFilter;
  r.filterIndex = 2;
  r.initialDir = (RootFolder() / "").string();
  const std::optional<std::string> path = Messages().OpenFileName(r);
  if (!path) return 1;
  LoadTable read = table;
  if (ReadLoadDataFile(*path, read, errorTitle) != 0) return 1;
  table = read;
  return 0;
}

}  // namespace

CalKitForm::CalKitForm(Context& context) : Window("Calibration Kit Parameters"), context_(context) {
  auto* v = new QVBoxLayout(this);
  auto* h = new QHBoxLayout;
  Frame* port1 = KitPortFrame(this, "Port 1", Port1(), "Name of kit to be used on Port 1", kLoadTip);
  Check3 = new CheckBox("Thru data available", port1, "Checked if the port 1 kit holds thru data");
  // The through comes only with a kit file; the box shows whether it did.
  Check3->setEnabled(false);
  static_cast<QVBoxLayout*>(port1->layout())->addWidget(Check3);
  Frame* port2 = KitPortFrame(this, "Port 2", Port2(), "Name of kit to be used on Port 2", kLoadTip);
  // Both frames as tall as the taller, their boxes at the top.
  for (Frame* f : {port1, port2}) static_cast<QVBoxLayout*>(f->layout())->addStretch();
  h->addWidget(port1);
  h->addWidget(port2);
  v->addLayout(h);

  v->addLayout(KitButtonRow(this, {Command1, Command5, Command2, Command4, Command3},
                            "Click to create or change a kit file"));

  Command1->Click = [this] { Command1_Click(); };
  Command5->Click = [this] { Command5_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Command3->Click = [this] { Command3_Click(); };

  Form_Load();
}

KitPortBoxes CalKitForm::Port1() {
  return {Text1, Option2, Option1, Text2, Text4, Text5, Text6, Text7, Check1};
}

KitPortBoxes CalKitForm::Port2() {
  return {Text3, Option4, Option3, Text8, Text9, Text10, Text11, Text12, Check2};
}

void CalKitForm::Form_Load() {
  const CalKit& k = context_.state->shared.kit;
  ShowKitPort(Port1(), KitPortOf(context_.state->shared.kit, 1));
  ShowKitPort(Port2(), KitPortOf(context_.state->shared.kit, 2));
  Check1->SetValue(IsSet(k.LoadDataRead1) && IsSet(k.LoadDataPresent1) ? 1 : 0);
  Check2->SetValue(IsSet(k.LoadDataRead2) && IsSet(k.LoadDataPresent2) ? 1 : 0);
  Check3->SetValue(IsSet(k.ThruDataPresent) ? 1 : 0);
}

void CalKitForm::Command1_Click() {
  const KitLoadResult r = LoadPort1Kit(context_.state->shared.kit);
  // A refused file has said why and left the kit, so the boxes still fit it.
  if (r.outcome != KitLoadOutcome::Loaded) return;
  Check1->SetValue(r.loadBoxChecked ? 1 : 0);
  Check3->SetValue(r.thruBoxChecked ? 1 : 0);
  ShowKitPort(Port1(), KitPortOf(context_.state->shared.kit, 1));
  KitsChanged(context_);
}

void CalKitForm::Command5_Click() {
  const KitLoadResult r = LoadPort2Kit(context_.state->shared.kit);
  if (r.outcome != KitLoadOutcome::Loaded) return;
  Check2->SetValue(r.loadBoxChecked ? 1 : 0);
  ShowKitPort(Port2(), KitPortOf(context_.state->shared.kit, 2));
  KitsChanged(context_);
}

// The port-2 box ticked without a table read: the operator is asked for the
// file; without one the box is unticked again.
void CalKitForm::AskForPort2LoadData() {
  CalKit& k = context_.state->shared.kit;
  const MsgResult answer =
      MsgBox(kPort2LoadDataPrompt, MsgButtons::OKCancel, MsgStyle::Information, kCalKitTitle);
  Check2->SetValue(0);
  k.LoadDataPresent2 = kFalse;
  if (answer == MsgResult::Cancel) return;
  Check2->SetValue(1);
  k.LoadDataPresent2 = kTrue;
  if (ImportLoadDataPort2() == 1) {
    Check2->SetValue(0);
    k.LoadDataPresent2 = kFalse;
    MsgBox(kNoLoadDataWarning, MsgButtons::OK, MsgStyle::Exclamation, kLibraryTitle);
  } else {
    k.LoadDataRead2 = kTrue;
  }
}

void CalKitForm::Command4_Click() {
  CalKit& k = context_.state->shared.kit;
  // A ticked box puts a table read earlier back in use, so the box never
  // claims load data that the calibration then ignores.
  if (Check1->Value() == 0)
    k.LoadDataRead1 = k.LoadDataPresent1 = kFalse;
  else if (IsSet(k.LoadDataRead1))
    k.LoadDataPresent1 = kTrue;
  ReadKitPort(Port1(), KitPortOf(k, 1));
  // Port 1's table is not asked for here: without one its box goes out.
  Check1->SetValue(IsSet(k.LoadDataPresent1) ? 1 : 0);

  if (Check2->Value() == 0)
    k.LoadDataRead2 = k.LoadDataPresent2 = kFalse;
  else if (IsSet(k.LoadDataRead2))
    k.LoadDataPresent2 = kTrue;
  else
    AskForPort2LoadData();
  ReadKitPort(Port2(), KitPortOf(k, 2));
  // The window stays open; the calibration window shows the new names.
  KitsChanged(context_);
}

void CalKitForm::Command3_Click() { hide(); }

void CalKitForm::Command2_Click() {
  if (!editor_) editor_ = std::make_unique<NewCalKit>(context_.state->shared.kit);
  ShowLibraryModal(*editor_);
}

void CalKitForm::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
}

std::int16_t CalKitForm::ImportLoadDataPort1() {
  return ImportLoadTable(context_.state->shared.kit.LoadStdData1, kP1ImportTitle);
}

std::int16_t CalKitForm::ImportLoadDataPort2() {
  return ImportLoadTable(context_.state->shared.kit.LoadStdData2, kP2ImportTitle);
}

std::string ShowCalKitWindow(Context& context) {
  if (!Connected(context)) return "Error";
  RunWindowCall(
      [&] {
        CalKitForm& w = ContextWindow<CalKitForm>(context);
        w.Form_Load();
        ShowLibraryModal(w);
      },
      // Unattended: the load step only fills the boxes and Exit only hides
      // the window, so nothing of the library state changes.
      [] {});
  return "OK";
}

}  // namespace qv::lib
