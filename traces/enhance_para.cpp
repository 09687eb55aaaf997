/*
 * Builds the enhancement set-up window and carries its entries into Settings: averages, smoothing,
 * dwell, port 1 level, the reference plane of the active channel's parameter, system impedance
 * conversion and the embedding networks. Form_Load fills the lists and starts with de-embedding
 * off. ApplyEnhance_Click reads the entries in a fixed order: it sends averages, dwell and level
 * to the engine at once while the sweep is idle, and otherwise flags them for the sweep loop. The
 * network check boxes load a file, interpolate it onto the sweep and keep its table in networks_,
 * so ReinterpolateNetworks can redo it after a plan change.
 */
#include "traces/enhance_para.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "calibration/calibration_window.h"
#include "forms/forms.h"
#include "forms/main_window.h"
#include "forms/notices.h"
#include "link/engine.h"
#include "link/frontend.h"
#include "link/settings_commands.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "traces/embedding_files.h"
#include "traces/impedance_conversion.h"
#include "traces/reference_planes.h"

namespace qv {

namespace {

const std::vector<std::string> kRefUnits = {"cm", "mm", "ns", "ps"};

// Shown only; the trace smoothing works from the percentage.
std::int16_t SmoothingAperture(const Settings& set) {
  // For example, 201 points at 5% floors 10.05 to 10, which is even and above 3, so it becomes 9.
  // At 2%, 4.02 becomes 4 and then 3. At 0% the value is raised to 1.
  int a = static_cast<int>(std::floor(set.NumPoints * set.SmoothPercent / 100.0));
  if (a < 1) a = 1;
  if (a > 3 && a % 2 == 0) a -= 1;
  return static_cast<std::int16_t>(a);
}

// A number typed far outside 16 bits is limited rather than refused: the
// entries are documented never to be refused.
double Clamp16(double v) { return std::isnan(v) ? 0 : std::clamp(v, -32768.0, 32767.0); }

}  // namespace

// Controls are parented to their frames and laid out, and the click handlers are wired before
// Form_Load, which runs once from here.
EnhancePara::EnhancePara(Forms& forms) : Window("Enhancement Set Up"), forms_(forms) {
  auto* values = new Frame("Set Values", this);
  InputAverages = new TextBox(values);
  InputAverages->setToolTip("Enter number of averages to be used");
  InputSmoothing = new TextBox(values);
  InputSmoothing->setToolTip("Enter smoothing percentage to apply");
  SmoothAper = new TextBox(values);
  SmoothAper->setReadOnly(true);
  SmoothAper->setToolTip("Smoothing aperture (number of points) used");
  ListDwell = new ComboBox(values);
  ListDwell->setToolTip("Time allowed for DUT to settle before measurement is taken");
  ListLevel = new ComboBox(values);
  ListLevel->setToolTip("Test signal level");
  auto* vf = new QFormLayout(values);
  vf->addRow("Averages (1-255)", InputAverages);
  vf->addRow("Smoothing (0-10%)", InputSmoothing);
  vf->addRow("Smoothing  (pts)", SmoothAper);
  vf->addRow("Dwell Time", ListDwell);
  vf->addRow("Port 1 Level        (dBm)", ListLevel);

  auto* ref = new Frame("Ref Plane (applies to active channel)", this);
  ListRefPlaneInput = new ComboBox(ref);
  ListRefPlaneInput->setToolTip("Select units of reference plane");
  TimeInput = new TextBox(ref);
  TimeInput->setToolTip("Value of measurement reference plane");
  Command1 = new CommandButton("Auto Ref", ref, "Click to move reference plane (refer to users manual)");
  auto* rf = new QFormLayout(ref);
  rf->addRow("Select Units", ListRefPlaneInput);
  rf->addRow("Enter Value", TimeInput);
  rf->addRow(Command1);

  auto* emb = new Frame("De-embedding", this);
  Text1 = new TextBox(emb);
  Text1->setToolTip("System impedance (real, 10 to 200) to convert to");
  Check3 = new CheckBox("Convert to System Zo", emb, "Check to force impedance conversion from 50 ohms to value in box ");
  Check4 = new CheckBox("External Zo match", emb, "If checked, use external matching networks");
  Check1 = new CheckBox("Port 1 network", emb, "Check if embedding network data is available");
  Check2 = new CheckBox("Port 2 network", emb, "Check if embedding network data is available");
  Option1 = new OptionButton("De-embed on", emb, "Enable de-embedding");
  Option2 = new OptionButton("De-embed off", emb, "Disable de-embedding");
  Command2 = new CommandButton("Help", emb);
  auto* ef = new QGridLayout(emb);
  ef->addWidget(Text1, 0, 0);
  ef->addWidget(Check3, 1, 0);
  ef->addWidget(Check4, 2, 0);
  ef->addWidget(Check1, 0, 1);
  ef->addWidget(Check2, 1, 1);
  ef->addWidget(Option1, 2, 1);
  ef->addWidget(Option2, 3, 1);
  ef->addWidget(Command2, 3, 0);

  auto* active = new Frame("Current active channel", this);
  Label4 = new Label("Ch 1, measuring S11", active);
  (new QVBoxLayout(active))->addWidget(Label4);

  ApplyEnhance = new CommandButton("Apply", this, "Click to apply settings");
  CloseEnhance = new CommandButton("Exit", this);

  auto* g = new QGridLayout(this);
  g->addWidget(values, 0, 0);
  g->addWidget(ref, 0, 1);
  g->addWidget(emb, 1, 0, 1, 2);
  g->addWidget(active, 2, 0, 1, 2);
  g->addWidget(ApplyEnhance, 3, 0);
  g->addWidget(CloseEnhance, 3, 1);

  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Check1->Click = [this] { Check1_Click(); };
  Check2->Click = [this] { Check2_Click(); };
  Option1->Click = [this] { Option1_Click(); };
  Option2->Click = [this] { Option2_Click(); };
  ApplyEnhance->Click = [this] { ApplyEnhance_Click(); };
  CloseEnhance->Click = [this] { CloseEnhance_Click(); };

  Form_Load();
}

void EnhancePara::Form_Load() {
  SetAnchor(forms_.form1().SetEnhancement);
  Settings& set = forms_.state.settings;
  InputSmoothing->SetText(Format(set.SmoothPercent, "#0"));
  SmoothAper->SetText(Format(SmoothingAperture(set), "##0"));
  // A stored count of 0 is kept and shown as 1.
  if (set.NumAverages == 0) set.NumAverages = 1;
  InputAverages->SetText(Format(set.NumAverages, "#0"));
  ListDwell->clear();
  ListDwell->AddItem("0.5 ms");
  ListDwell->AddItem("2.5 ms");
  ListDwell->SetListIndex(0);
  ListLevel->clear();
  // The levels run from 0 down to -20 dBm, so list index i stands for -i dBm. Apply and the
  // calibration window's list rely on this.
  for (int l = 0; l >= -20; --l) ListLevel->AddItem(std::to_string(l));
  ListLevel->SetListIndex(0);
  ListRefPlaneInput->clear();
  for (const std::string& u : kRefUnits) ListRefPlaneInput->AddItem(u);
  // mm is chosen because ShowActivePlane writes the stored length in metres × 1000.
  ListRefPlaneInput->SetListIndex(1);
  ShowActivePlane();
  // Every run starts with the embedding networks off.
  Option2->SetValue(true);
  Check1->SetValue(0);
  Check2->SetValue(0);
  set.DeembedOn = kFalse;
}

void EnhancePara::ShowActivePlane() {
  TimeInput->SetText(Format(StoredRefLength(forms_.state.settings, ActiveParam(forms_.state)) * 1000, "###0.000"));
}

void EnhancePara::ApplyEnhance_Click() {
  State& s = forms_.state;
  Settings& set = s.settings;
  RunState& run = s.run;
  MainWindow& f1 = forms_.form1();
  Engine& engine = f1.engine();

  // 1. Averages.
  set.AveragesWanted = CInt(Clamp16(Val(InputAverages->Text())));
  if (set.AveragesWanted < 1) set.NumAverages = 1;
  if (set.AveragesWanted > 255) set.AveragesWanted = 255;
  InputAverages->SetText(Format(set.AveragesWanted, "##0"));
  // Nothing is sent when the count is unchanged or averaging is off in the main window.
  if (set.AveragesWanted != set.NumAverages && f1.AverOn->Value()) {
    if (IsSet(run.SweepIdle)) {
      // The box keeps what was typed; the count in effect stays 1..255.
      set.NumAverages = AveragingCount(set.AveragesWanted);
      SetAverages(engine);
    } else {
      run.AveragesRequest = kTrue;
    }
  }

  // 2. Smoothing.
  set.SmoothPercent = static_cast<std::int16_t>(std::clamp(std::floor(Clamp16(Val(InputSmoothing->Text()))), 0.0, 10.0));
  InputSmoothing->SetText(Format(set.SmoothPercent, "#0"));
  SmoothAper->SetText(Format(SmoothingAperture(set), "##0"));

  // 3. Dwell, sent on every Apply.
  set.DwellOn = ToFlag(ListDwell->ListIndex() != 0);
  if (IsSet(run.SweepIdle))
    SetDwellTime(engine);
  else
    run.DwellRequest = kTrue;

  // 4. Level.
  const int levelIndex = std::max(0, ListLevel->ListIndex());
  if (set.Port1Level != -levelIndex) {
    set.Port1Level = -levelIndex;
    f1.StatusBar1->SetPanel(4, "P1 Level: " + Format(set.Port1Level, "#0") + "dBm");
    if (IsSet(run.SweepIdle)) {
      SetPort1Level(engine);
      // Sent now, so no request stays pending.
      run.LevelRequest = kFalse;
    } else {
      run.LevelRequest = kTrue;
    }
  }

  // 5. Reference plane of the active channel's parameter.
  const int unit = ListRefPlaneInput->ListIndex();
  // An index outside 0..3 passes an empty unit name.
  ApplyRefPlaneEntry(set, ActiveParam(s), unit >= 0 && unit < 4 ? kRefUnits[unit] : std::string(),
                     TimeInput->Text());

  // 6. The sweep loop hides the notice once it has sent what was flagged.
  if (IsSet(run.AveragesRequest) || IsSet(run.DwellRequest) || IsSet(run.LevelRequest)) {
    // Shown modelessly and repainted at once, so the notice appears while the requests wait for
    // the sweep loop.
    Updating& u = forms_.updating();
    u.ShowModeless();
    u.repaint();
  }

  // 7.
  forms_.calibration().LvlCombo->SetListIndex(CInt(-set.Port1Level));

  // 8. and 9.
  if (!ApplySystemImpedance()) return;
  forms_.frontend().RedrawGraphs(true);
}

// There are three paths on Check3 and Check4: conversion off, external match, and mathematical
// conversion. RenormInhibit set means an external match produced the impedance and the held data
// were not converted, so nothing is converted back. The method returns false only on a refused
// entry or a 50-ohm entry that changes nothing.
bool EnhancePara::ApplySystemImpedance() {
  State& s = forms_.state;
  Settings& set = s.settings;
  auto refuse = [] {
    MsgBox("Invalid System Impedance (valid range is 10 < Zsys < 200)", MsgButtons::OK, MsgStyle::Information,
           "Enhancement Set");
  };
  if (Check3->Value() != 1) {
    set.RenormOn = kFalse;
    if (!IsSet(set.RenormInhibit) && set.SystemZ0 != 50) ConvertHeldToFifty(s);
    set.SystemZ0 = 50;
    Check4->SetValue(0);
    set.RenormInhibit = kFalse;
    return true;
  }
  const std::optional<float> z = ReadSystemImpedance(Text1->Text());
  if (Check4->Value() == 1) {
    if (!z) {
      refuse();
      return false;
    }
    set.RenormOn = kTrue;
    // The held data were converted mathematically before: back to 50 ohm,
    // since the external match now presents the impedance.
    if (!IsSet(set.RenormInhibit) && set.SystemZ0 != 50) ConvertHeldToFifty(s);
    set.SystemZ0 = *z;
    set.RenormInhibit = kTrue;
    // An external match at 50 ohm matches nothing, so both boxes clear and nothing stays on.
    if (set.SystemZ0 == 50) {
      Check3->SetValue(0);
      Check4->SetValue(0);
      set.RenormInhibit = kFalse;
      set.RenormOn = kFalse;
    }
    return true;
  }
  if (!z) {
    refuse();
    set.RenormOn = kFalse;
    Check3->SetValue(0);
    return false;
  }
  if (*z == 50) {
    // Converting to 50 ohm is converting nothing: data converted to another
    // impedance before go back to 50 ohm, and no conversion stays switched on.
    const bool changed = IsSet(set.RenormOn) || IsSet(set.RenormInhibit) || set.SystemZ0 != 50;
    if (!IsSet(set.RenormInhibit) && set.SystemZ0 != 50) ConvertHeldToFifty(s);
    Check3->SetValue(0);
    Check4->SetValue(0);
    set.SystemZ0 = 50;
    set.RenormOn = kFalse;
    set.RenormInhibit = kFalse;
    Text1->SetText(Format(set.SystemZ0, "##0"));
    return changed;
  }
  // Without 12-term calibration the user is warned about default values for missing data, and
  // conversion goes on anyway.
  if (!IsSet(s.cal.Cal12TermOn))
    MsgBox("Not all s-parameters are available, so default values will be used for missing data", MsgButtons::OK,
           MsgStyle::Information, "System Zo Conversion");
  // Held data are converted only when the value changes, so 75 entered over 75 converts nothing.
  if (*z != set.SystemZ0) ConvertHeldTo(s, *z);
  set.RenormOn = kTrue;
  set.SystemZ0 = *z;
  set.RenormInhibit = kFalse;
  Text1->SetText(Format(set.SystemZ0, "##0"));
  return true;
}

void EnhancePara::CloseEnhance_Click() { hide(); }

// Needs some calibration, one that covers the active parameter, and a stored plane of 0 for that
// parameter. It then measures the plane, shows it in mm and stores it for the parameter.
void EnhancePara::Command1_Click() {
  State& s = forms_.state;
  Settings& set = s.settings;
  const CalData& cal = s.cal;
  if (!IsSet(cal.CalS11On) && !IsSet(cal.Cal12TermOn) && !IsSet(cal.CalS21On) && !IsSet(cal.CalS11S21On)) {
    MsgBox("No Calibration", MsgButtons::OK, MsgStyle::Exclamation, "AutoRef");
    return;
  }
  const std::string p = ActiveParam(s);
  const float stored = static_cast<float>(StoredRefLength(set, p));
  // An S21 calibration serves only S21, and an S11 calibration only S11.
  if ((p != "S21" && IsSet(cal.CalS21On)) || (p != "S11" && IsSet(cal.CalS11On))) {
    MsgBox("Warning: No Cal for Active Graph", MsgButtons::OK, MsgStyle::Exclamation, "AutoRef");
    return;
  }
  if (stored != 0) {
    MsgBox("Set Ref Plane value to 0mm and Apply first", MsgButtons::OK, MsgStyle::Exclamation,
           "AutoRef Start Value");
    return;
  }
  set.RefPlaneLength = stored;
  const double length = AutoRefLength(s, p);
  set.RefPlaneLength = static_cast<float>(length);
  // The delay is the length over the speed of light: for example, 0.0125 m gives about 4.17e-11 s.
  set.RefPlaneDelay = static_cast<float>(length / kSpeedOfLight);
  ListRefPlaneInput->SetListIndex(1);
  TimeInput->SetText(Format(length * 1000, "###0.000"));
  StoreRefPlane(set, p, set.RefPlaneLength, set.RefPlaneDelay);
}

void EnhancePara::CheckNetwork(int side) {
  Settings& set = forms_.state.settings;
  CheckBox* box = side == 0 ? Check1 : Check2;
  Flag& on = side == 0 ? set.Fixture1On : set.Fixture2On;
  // The flag is cleared first and set only for a ticked box. A failed load clears it again.
  on = kFalse;
  if (box->Value() == 1) {
    on = kTrue;
    LoadEmbeddingNetwork(side);
  }
  // With neither network on, de-embedding is switched off.
  if (!IsSet(set.Fixture1On) && !IsSet(set.Fixture2On)) {
    Option2->SetValue(true);
    set.DeembedOn = kFalse;
  }
}

void EnhancePara::Check1_Click() { CheckNetwork(0); }
void EnhancePara::Check2_Click() { CheckNetwork(1); }

void EnhancePara::Option1_Click() {
  Settings& set = forms_.state.settings;
  set.DeembedOn = kTrue;
  // Choosing de-embedding with no network loaded is refused, and the choice goes back to off.
  if (!IsSet(set.Fixture1On) && !IsSet(set.Fixture2On)) {
    MsgBox("No embedding networks loaded", MsgButtons::OK, MsgStyle::Exclamation, "Measurement enhancement");
    set.DeembedOn = kFalse;
    Option2->SetValue(true);
  }
}

void EnhancePara::Option2_Click() { forms_.state.settings.DeembedOn = kFalse; }

void EnhancePara::Command2_Click() {
  try {
    ShellOpen(ProgramFolder() / "ZoConversion.pdf");
  } catch (const std::exception& e) {
    MsgBox(e.what(), MsgButtons::OK, MsgStyle::Exclamation, "Users Manual");
  }
}

// Cancelling the dialog or any failure clears the side's flag and check box. On success the new
// table replaces the one kept for that side.
void EnhancePara::LoadEmbeddingNetwork(int side) {
  Settings& set = forms_.state.settings;
  auto fail = [&] {
    (side == 0 ? set.Fixture1On : set.Fixture2On) = kFalse;
    (side == 0 ? Check1 : Check2)->SetValue(0);
  };
  FileDialogRequest r;
  r.initialDir = ProgramFolder().string();
  r.filter = "All Files (*.*)|*.*|spara_files(*.s?p)|*.s?p|";
  r.filterIndex = 2;
  const std::optional<std::string> name = Messages().OpenFileName(r);
  if (!name) {
    fail();
    return;
  }
  try {
    const std::filesystem::path path(*name);
    const std::optional<std::string> content = ReadWholeFile(path, kTouchstoneMaxBytes);
    if (!content) {
      // A missing file reads as "File not found" when its folder exists or none is named, and as
      // "Path not found" otherwise.
      const bool folder = !path.has_parent_path() || std::filesystem::is_directory(path.parent_path());
      throw TouchstoneError(folder ? "File not found" : "Path not found");
    }
    auto net = std::make_unique<EmbeddingNetwork>(ReadEmbeddingNetwork(*content));
    // The spline message has already been shown. Throwing here also drops the kept table and shows
    // the load message after it.
    if (!InterpolateOrReport(forms_.state, side, *net)) throw TouchstoneError("Division by zero");
    // A table is kept only after its interpolation succeeded.
    networks_[static_cast<std::size_t>(side)] = std::move(net);
  } catch (const std::exception& e) {
    networks_[static_cast<std::size_t>(side)].reset();
    MsgBox(std::string("Invalid data. Check data is in Touchstone format.") + e.what(), MsgButtons::OK,
           MsgStyle::Exclamation, "Load Data");
    fail();
  }
}

void EnhancePara::ReinterpolateNetworks() {
  // Only the check box of a side that cannot follow is changed here.
  qv::ReinterpolateNetworks(forms_.state, networks_,
                            [this](int side) { (side == 0 ? Check1 : Check2)->SetValue(0); });
}

}  // namespace qv
