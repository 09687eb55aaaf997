/*
 * Builds the calibration window and runs its plan half. The constructor creates every control,
 * hands the frames to LayOutCalibrationWindow, binds each Click to its handler and then runs
 * Form_Load, so the window is filled from State as soon as it exists. Command1_Click turns the
 * entries and combos into Settings, settles a short step, clears the memory traces and limits, and
 * loads the plan when an instrument port is set. ShowPlan and the unit options only redraw the
 * boxes from Settings. The Cal4 wrappers give callers outside the window a measurement context
 * that shares the window's Thru record.
 */
#include "calibration/calibration_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "calibration/calibration_window_layout.h"
#include "calibration/plan_entries.h"
#include "calibration/term_backup.h"
#include "forms/forms.h"
#include "forms/main_window.h"
#include "limits/limits_set.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "traces/enhance_para.h"
#include "traces/memory_para.h"

namespace qv {

namespace {

// Point counts in the order of PntsCombo's items, so a list index picks its count: index 1 gives
// 101, index 5 the 1024 of the time-domain item.
constexpr int kPlanSizes[] = {51, 101, 201, 401, 801, 1024};
constexpr const char* kPlanTitle = "Sweep Freq Set";
// The title of a message box that names none.
constexpr const char* kDefaultTitle = "Quorview2";

void PlanMessage(const char* text) { MsgBox(text, MsgButtons::OK, MsgStyle::Exclamation, kPlanTitle); }

}  // namespace

Calibration::Calibration(Forms& forms) : Window("Calibration"), forms_(forms) {
  Frame1 = new Frame("Reflection", this);
  O_Cal = new CommandButton("Open", Frame1, "Click to measure open circuit Standard");
  S_Cal = new CommandButton("Short", Frame1, "Click to measure short circuit Standard");
  M_Cal = new CommandButton("Load", Frame1, "Click to measure matched load Standard");
  auto* f1 = new QVBoxLayout(Frame1);
  for (QWidget* w : {static_cast<QWidget*>(O_Cal), static_cast<QWidget*>(S_Cal), static_cast<QWidget*>(M_Cal)})
    f1->addWidget(w);

  Frame2 = new Frame("Transmission", this);
  Thru_Cal = new CommandButton("Through", Frame2, "Click to measure through connection");
  Iso_Cal = new CommandButton("Isolation", Frame2, "Click to measure isolation");
  auto* f2 = new QVBoxLayout(Frame2);
  f2->addWidget(Thru_Cal);
  f2->addWidget(Iso_Cal);

  Frame3 = new Frame("Measurement", this);
  Option3 = new OptionButton("S11", Frame3, "Reflection calibration (1 port correction)");
  Option4 = new OptionButton("S21", Frame3, "Frequency response and isolation correction");
  Option6 = new OptionButton(
      "S11 + S21", Frame3,
      "One port correction plus frequency response, isolation and source match correction");
  Label8 = new Label("All", Frame3);
  Option5 = new OptionButton("Insertable DUT(2 cal kits)", Frame3);
  Option7 = new OptionButton("Non-insertable DUT (1 cal kit)", Frame3);
  auto* f3 = new QVBoxLayout(Frame3);
  for (QWidget* w : {static_cast<QWidget*>(Option3), static_cast<QWidget*>(Option4), static_cast<QWidget*>(Option6),
                     static_cast<QWidget*>(Label8), static_cast<QWidget*>(Option5), static_cast<QWidget*>(Option7)})
    f3->addWidget(w);

  Sweep_Range = new Frame("Set Sweep Frequency", this);
  Text1 = new TextBox(Sweep_Range);
  Text1->setToolTip("Start frequency");
  Text2 = new TextBox(Sweep_Range);
  Text2->setToolTip("Stop frequency");
  Text3 = new TextBox(Sweep_Range);
  Text3->setToolTip("Calculated frequency step");
  Option1 = new OptionButton("MHz", Sweep_Range);
  Option2 = new OptionButton("kHz", Sweep_Range);
  // The entry unit is MHz until the user picks another.
  Option1->setChecked(true);
  PntsCombo = new ComboBox(Sweep_Range, {"51", "101", "201", "401", "801", "1024 (TD)"});
  PntsCombo->setToolTip("Number of points in the sweep");
  std::vector<std::string> levels;
  // Levels run 0, -1 … -20, so list index i stands for -i dBm; Command1_Click and the enhance
  // window's level list rely on that mapping.
  for (int l = 0; l >= -20; --l) levels.push_back(std::to_string(l));
  LvlCombo = new ComboBox(Sweep_Range, levels);
  LvlCombo->setToolTip("Test signal level");
  Command1 = new CommandButton("Apply", Sweep_Range, "Click to apply frequency plan");
  auto* sr = new QGridLayout(Sweep_Range);
  sr->addWidget(Labelled("Start", Text1, Sweep_Range), 0, 0);
  sr->addWidget(Labelled("Stop", Text2, Sweep_Range), 0, 1);
  sr->addWidget(Labelled("Step", Text3, Sweep_Range), 0, 2);
  sr->addWidget(Option1, 1, 0);
  sr->addWidget(Option2, 1, 1);
  sr->addWidget(Labelled("Sweep Points", PntsCombo, Sweep_Range), 2, 0);
  sr->addWidget(Labelled("Level (dBm)", LvlCombo, Sweep_Range), 2, 1);
  sr->addWidget(Command1, 2, 2);

  Frame4 = new Frame("Cal Kit Loaded", this);
  Text4 = new TextBox(Frame4);
  Text4->setToolTip("Kit used on port 1 / 2");
  Text5 = new TextBox(Frame4);
  Text5->setToolTip("Kit used on port 2");
  auto* f4 = new QHBoxLayout(Frame4);
  f4->addWidget(Labelled("Port 1 / Port 2", Text4, Frame4));
  f4->addWidget(Labelled("Port 2", Text5, Frame4));

  App_Cal = new CommandButton("Apply Cal", this, "Click to apply calibration");
  Cls_Cal = new CommandButton("Close Window", this, "Click to exit");
  ProgressBar1 = new ProgressBar(this);
  ProgressBar1->setRange(0, 100);

  LayOutCalibrationWindow(this,
                          {Sweep_Range, Frame3, Frame1, Frame2, Frame4, ProgressBar1, App_Cal, Cls_Cal});

  Option1->Click = [this] { Option1_Click(); };
  Option2->Click = [this] { Option2_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Cls_Cal->Click = [this] { Cls_Cal_Click(); };
  Option3->Click = [this] { Option3_Click(); };
  Option4->Click = [this] { Option4_Click(); };
  Option5->Click = [this] { Option5_Click(); };
  Option6->Click = [this] { Option6_Click(); };
  Option7->Click = [this] { Option7_Click(); };
  M_Cal->Click = [this] { M_Cal_Click(); };
  S_Cal->Click = [this] { S_Cal_Click(); };
  O_Cal->Click = [this] { O_Cal_Click(); };
  Iso_Cal->Click = [this] { Iso_Cal_Click(); };
  Thru_Cal->Click = [this] { Thru_Cal_Click(); };
  App_Cal->Click = [this] { App_Cal_Click(); };

  // The window loads the first time anything refers to it.
  Form_Load();
}

Engine& Calibration::engine() { return forms_.form1().engine(); }

// Each call makes a fresh context, but all of them refer to the same Thru member, so reflections
// noted during a through measurement stay with the window between calls.
CalMeasureContext Calibration::Context() { return CalMeasureContext{engine(), Thru}; }

void Calibration::SelectPointsItem() {
  const std::int16_t n = forms_.state.settings.NumPoints;
  // An unset count shows 101; a count matching no entry leaves the combo's selection as it was.
  if (n == 0) return PntsCombo->SetListIndex(1);
  for (int i = 0; i < 6; ++i)
    if (n == kPlanSizes[i]) PntsCombo->SetListIndex(i);
}

void Calibration::Form_Load() {
  loaded_ = true;
  State& s = forms_.state;
  SelectPointsItem();
  LvlCombo->SetListIndex(0);

  const Settings& set = s.settings;
  // With no start frequency stored the boxes show 3 to 3000 MHz with the step of 101 points, (3000
  // - 3) / 100 = 29.97.
  if (set.StartFreq == 0) {
    Text1->SetText(Format(3, "###0.000"));
    Text2->SetText(Format(3000, "###0.000"));
    Text3->SetText(Format(29.97, "##0.000"));
  } else {
    Text1->SetText(Format(set.StartFreq / 1e6, "###0.000"));
    Text2->SetText(Format(set.StopFreq / 1e6, "###0.000"));
    Text3->SetText(Format(set.FreqStep / 1e6, "##0.000"));
  }

  const CalData& cal = s.cal;
  // Each SetValue overrides the one before, so the applied-calibration flags win over the stored
  // type name, Cal12TermOn last: a name of S21 with Cal12TermOn set ends on the two-kit type.
  if (cal.CalTypeName == "S11") Option3->SetValue(true);
  if (cal.CalTypeName == "S21") Option4->SetValue(true);
  if (cal.CalTypeName == "both") Option6->SetValue(true);
  if (cal.CalTypeName == "All") Option5->SetValue(true);
  if (IsSet(cal.CalS21On)) Option4->SetValue(true);
  if (IsSet(cal.CalS11On)) Option3->SetValue(true);
  if (IsSet(cal.Cal12TermOn)) Option5->SetValue(true);

  ResetStandards();

  // A pending averages request is carried out here: the wanted count becomes the active one and is
  // sent through SetAverages.
  if (IsSet(s.run.AveragesRequest)) {
    s.settings.NumAverages = s.settings.AveragesWanted;
    SetAverages(engine());
  }
  Text4->SetText(s.kit.Kit1Name);
  Text5->SetText(s.kit.Kit2Name);
  Z0WarningArmed = kTrue;
}


// Opens above the main window's Calibration button.
void Calibration::showEvent(QShowEvent* e) {
  SetAnchor(forms_.form1().SetCal);
  Window::showEvent(e);
}

// The close box only hides the window, which keeps its state.
void Calibration::closeEvent(QCloseEvent* e) {
  e->ignore();
  hide();
}

void Calibration::Cls_Cal_Click() { hide(); }

void Calibration::ShowPlan() {
  const Settings& set = forms_.state.settings;
  // kHz shows one decimal, MHz four: a start of 3e6 Hz gives 3000.0 or 3.0000. Any other
  // multiplier leaves the boxes as they were.
  if (set.FreqMultiplier == 1000) {
    Text1->SetText(Format(set.StartFreq / 1000, "#######.0"));
    Text2->SetText(Format(set.StopFreq / 1000, "#######.0"));
    Text3->SetText(Format(set.FreqStep / 1000, "#######0.0"));
  } else if (set.FreqMultiplier == 1000000) {
    Text1->SetText(Format(set.StartFreq / 1e6, "###0.0000"));
    Text2->SetText(Format(set.StopFreq / 1e6, "###0.0000"));
    Text3->SetText(Format(set.FreqStep / 1e6, "###0.0000"));
  }
}

// The unit options change only the display unit of the boxes; the plan in Settings stays.
void Calibration::Option1_Click() {
  forms_.state.settings.FreqMultiplier = 1000000;
  ShowPlan();
}

void Calibration::Option2_Click() {
  forms_.state.settings.FreqMultiplier = 1000;
  ShowPlan();
}

void Calibration::ResetStandards() {
  M_Cal->setText("Load");
  S_Cal->setText("Short");
  O_Cal->setText("Open");
  Iso_Cal->setText("Isolation");
  Thru_Cal->setText("Through");
  LoadDone = ShortDone = OpenDone = IsolationDone = ThroughDone = kFalse;
}

void Calibration::Command1_Click() {
  State& s = forms_.state;
  Settings& set = s.settings;
  CalData& cal = s.cal;
  Engine& e = engine();

  // Asked before anything changes, with DelCal as the way to drop the applied calibration.
  AskToKeepCalibration(cal, [this] { DelCal(); });
  set.FreqMultiplier = Option1->Value() ? 1000000 : 1000;
  // With no item selected the stored point count is kept.
  if (PntsCombo->ListIndex() >= 0) set.NumPoints = static_cast<std::int16_t>(kPlanSizes[PntsCombo->ListIndex()]);
  // Index i means -i dBm; no selection (-1) is clamped to 0 dBm.
  set.Port1Level = -std::max(0, LvlCombo->ListIndex());

  SetPlanFromEntries(set, Val(Text1->Text()), Val(Text2->Text()));

  const ShortStepChoice shortStep = AskAboutShortStep(set);
  // Fewer points moves the combo k items down, stopping at the first: from 801 (index 4) with k =
  // 2 it lands on 201 (index 2), with k = 6 on 51.
  if (shortStep == ShortStepChoice::FewerPoints) {
    const int k = PointReduction(set.FreqStep);
    const int index = PntsCombo->ListIndex();
    PntsCombo->SetListIndex(index < k ? 0 : index - k);
  }
  repaint();
  // Only indices 0 to 4 are copied back here; the 1024 item keeps the count set from it above.
  if (PntsCombo->ListIndex() >= 0 && PntsCombo->ListIndex() <= 4)
    set.NumPoints = static_cast<std::int16_t>(kPlanSizes[PntsCombo->ListIndex()]);
  if (shortStep == ShortStepChoice::Widen) WidenAboutCentre(set);
  FinishPlanStep(set, ShortSpan::KeepSmallestStep);
  ShowPlan();
  ResetStandards();

  // A new plan drops the memory traces and the limit display.
  Display& d = s.display;
  d.MemoryValid = kFalse;
  forms_.form1().DisplayData->SetValue(true);
  forms_.memoryPara().Holdoff->SetValue(true);
  for (int ch = 1; ch <= 4; ++ch) d.Channels[ch].MemoryStored = kFalse;
  d.LimitsEnabled = kFalse;
  forms_.limitsSet().Check[5]->SetValue(0);

  // When the calibration's sweep has changed and the plan is fitted to it, the boxes switch to MHz
  // and the combo is re-selected from the fitted point count.
  if (IsSet(cal.CalSweepChanged) && FitPlanToCalibration(set, cal, kDefaultTitle, false)) {
    Option1->SetValue(true);
    ShowPlan();
    for (int i = 0; i < 6; ++i)
      if (set.NumPoints == kPlanSizes[i]) PntsCombo->SetListIndex(i);
  }

  // Steps above 100 kHz show in MHz, others in kHz: 29.97e6 Hz shows as 29.9700 MHz, 50e3 as
  // 50.0000 kHz.
  e.ui.SetStatusPanel(7, set.FreqStep > 100000 ? Format(set.FreqStep / 1e6, "###0.0000") + " MHz"
                                               : Format(set.FreqStep / 1000, "###0.0000") + " kHz");

  // With CommPort 0 the plan stays in Settings only and SweepLoaded is left as it was.
  if (s.link.CommPort != 0) {
    e.ui.SetTimerEnabled(1, false);
    // Whatever plan the instrument held is gone once loading starts; only a
    // complete load (which LoadFreqSweep marks itself, after reporting any
    // failure) lets the standards be measured on it.
    s.run.SweepLoaded = kFalse;
    LoadFreqSweep(e);
    e.ui.SetTimerEnabled(1, true);
    e.ui.RedrawGraphs(true);
    // The enhance window's level list uses the same index-to-level mapping, so its index is
    // -Port1Level.
    forms_.enhancePara().ListLevel->SetListIndex(static_cast<int>(-set.Port1Level));
    e.ui.SetStatusPanel(4, "P1 Level: " + Format(set.Port1Level, "#0") + "dBm");
  } else {
    PlanMessage("No Instrument Connected");
  }
}

// Clears all four applied flags at once, whichever was set, and shows UnCal in status panel 3; the
// window's done flags are not touched.
void Calibration::DelCal() {
  CalData& cal = forms_.state.cal;
  cal.CalS11On = cal.CalS21On = cal.CalS11S21On = cal.Cal12TermOn = kFalse;
  engine().ui.SetStatusPanel(3, "UnCal");
}

void Calibration::CopyTerms() { qv::CopyTerms(forms_.state.settings, forms_.state.cal); }

std::string Calibration::CalReadSerial(int count, int timeoutMs) { return qv::CalReadSerial(engine(), count, timeoutMs); }

// The four Cal4 wrappers forward to the shared measurement routines with this window's context and
// return their result unchanged.
bool Calibration::Match_Cal4(bool port1) {
  CalMeasureContext c = Context();
  return qv::Match_Cal4(c, port1);
}
bool Calibration::Open_Cal4(bool port1) {
  CalMeasureContext c = Context();
  return qv::Open_Cal4(c, port1);
}
bool Calibration::Short_Cal4(bool port1) {
  CalMeasureContext c = Context();
  return qv::Short_Cal4(c, port1);
}
bool Calibration::ThruCal4() {
  CalMeasureContext c = Context();
  return qv::ThruCal4(c);
}

}  // namespace qv
