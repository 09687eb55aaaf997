/*
 * Runs the AM-to-PM test window, where the user enters a test frequency, two attenuations and a
 * readout input power, then calibrates with a through and measures the device. Calibrate and Start
 * each check the frequency against the plan, ask for the connection, probe the instrument and
 * sweep the port-1 level at that point. Calibration keeps the through phases and remembers its
 * point; the measurement keeps the device phases. Start then loads the receiver table, turns both
 * phase sets into per-step AM-PM slopes, plots them and reads a fitted value at the readout power.
 * Timer1 is turned off when a measurement begins and turned back on when it ends or stops early.
 */
#include "tools/am_to_pm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/engine.h"
#include "link/serial_link.h"
#include "link/state.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/power_measure_grid.h"
#include "tools/regression.h"

namespace qv {

namespace {

constexpr double kOverloadAmplitude = 24900;  // 10000 x 2.49 V
const char* const kTitle = "AM to PM Test";
const char* const kProbeTitle = "AM-PM Test";

}  // namespace

// The lambda adds one label-and-box row per call (label in column 0, box in column 1) and advances
// row after each. Form_Load runs last so its defaults land in boxes that already exist.
AMtoPM::AMtoPM(Forms& forms) : Window("AM to PM Utility"), forms_(forms) {
  auto* entries = new Frame("Enter Values (Port1 Sweeps -20 to 0 dBm)", this);
  auto* eg = new QGridLayout(entries);
  int row = 0;
  auto entry = [&](const char* label, const char* tip) {
    auto* box = new TextBox(entries);
    box->setToolTip(tip);
    eg->addWidget(new Label(label, entries), row, 0);
    eg->addWidget(box, row++, 1);
    return box;
  };
  Text1 = entry("Test Freq (MHz)", "Frequency measurement will be carried out");
  Text2 = entry("Input Attenuation (dB)", "Attenuation at the input of the DUT");
  Text3 = entry("Output Attenuation (dB)", "Attenuation at the output of the DUT");
  Text6 = entry("Pin (dBm) for Readout", "Enter power at DUT for AM-PM measurement");
  Text7 = entry("Measurement Title", "Title of measurement");
  auto* measure = new Frame("Measure", this);
  Command1 = new CommandButton("Start", measure, "Click to take measurement");
  Command5 = new CommandButton("Calibrate", measure, "Click to calibrate");
  Command2 = new CommandButton("Save", measure, "Click to save data to disk");
  Command3 = new CommandButton("Print", measure, "Click to print graphics");
  Command4 = new CommandButton("Exit", measure, "Click to exit");
  // Text4 is created by this call, so its tooltip can only be set afterwards.
  LayOutPowerMeasure(measure, Command5, Command1, Command2, Command3, Command4, "AM-PM deg/dB", Text4);
  Text4->setToolTip("Measured AM-PM coefficient");
  NTGraph1 = new ResultGraph(this);
  auto* left = new QVBoxLayout;
  left->addWidget(entries);
  left->addWidget(measure);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addWidget(NTGraph1, 1);

  Command1->Click = [this] { Command1_Click(); };
  Command5->Click = [this] { Command5_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Form_Load();
}

AMtoPM::~AMtoPM() = default;

// calPoint_ of -1 can never equal a test point, because CheckTestFrequency rejects negative
// points. A Start after a reset therefore always counts as uncalibrated.
void AMtoPM::Form_Load() {
  calDone_ = false;
  calPoint_ = -1;
  Command5->setText("Calibrate");
  Text1->SetText(Format(MiddleFrequencyMHz(forms_), "###0.0000"));
  Text2->SetText(Format(0, "#0.0"));
  Text3->SetText(Format(0, "#0.0"));
  Text4->SetText("0.00");
  Text6->SetText(Format(-6, "#0.00"));
  Text7->SetText("AM-PM Test");
  NTGraph1->Clear();
  NTGraph1->SetCaptions("Pin (dBm)", "(deg/dB)");
}

// Both rejections turn Timer1 back on because every caller has just turned it off. On success the
// box is snapped to the plan point's exact frequency in MHz. For example, with StartFreq 1e6 Hz,
// FreqStep 1e6 Hz and point 99, it shows 100.0000.
bool AMtoPM::CheckTestFrequency(const std::string& title) {
  const double mhz = Val(Text1->Text());
  if (mhz > 3072) {
    MsgBox("Max Freq is 3072 MHz", MsgButtons::OK, MsgStyle::Exclamation, title);
    forms_.form1().Timer1.SetEnabled(true);
    return false;
  }
  const int point = PlanPointOf(forms_, mhz);
  if (point < 0) {
    MsgBox("Test Frequency Outisde Cal Range", MsgButtons::OK, MsgStyle::Exclamation, title);
    forms_.form1().Timer1.SetEnabled(true);
    return false;
  }
  testPoint_ = point;
  const Settings& set = forms_.state.settings;
  Text1->SetText(Format((set.StartFreq + testPoint_ * set.FreqStep) / 1e6, "###0.0000"));
  return true;
}

// Each value is rounded to two decimals and written back, so the box shows exactly the value the
// measurement uses.
void AMtoPM::ReadEntries() {
  inputAtten_ = RoundTwoDecimals(Val(Text2->Text()));
  Text2->SetText(Format(inputAtten_, "#0.00"));
  outputAtten_ = RoundTwoDecimals(Val(Text3->Text()));
  Text3->SetText(Format(outputAtten_, "#0.00"));
  repaint();
}

void AMtoPM::MeasurePowerSweep(int point, bool calibration) {
  // A sweep that ends early keeps the curves and phases held before it.
  auto gains = gainDb_, powers = outPower_;
  // Picks which held phase array the sweep fills: the through phases for calibration, the device
  // phases otherwise.
  auto& phasesHeld = calibration ? thruPhase_ : dutPhase_;
  auto phases = phasesHeld;
  // Callers pass testPoint_ + 1, so point - 1 is the plan point again.
  const bool complete = RunLevelSweep(forms_, point - 1, kProbeTitle, rxTemperature_, [&](int k, const LevelReading& r) {
    gains[k] = LogMagDb(r.s.real(), r.s.imag());
    // Output amplitude is the test-channel magnitude times 10000. A value above kOverloadAmplitude
    // is still kept after the overload is reported.
    powers[k] = 10000 * std::sqrt(r.testI * r.testI + r.testQ * r.testQ);
    phases[k] = PhaseDeg(r.s.real(), r.s.imag());
    if (powers[k] > kOverloadAmplitude) ReportPort2Overload(forms_);
  });
  if (!complete) return;
  gainDb_ = gains;
  outPower_ = powers;
  phasesHeld = phases;
}

void AMtoPM::Command5_Click() {
  MainWindow& main = forms_.form1();
  main.Timer1.SetEnabled(false);
  if (!CheckTestFrequency("AM to PM Calibration")) return;
  Command5->setText("Calibrate");
  if (!ConnectAndProbe("Connect through (exclude DUT and IN/OUT attenuators)")) return;
  WaitPointer pointer;
  SelectPoint(forms_, testPoint_);
  // The result reads 100 until a completed measurement replaces it.
  amPmResult_ = 100;
  MeasurePowerSweep(testPoint_ + 1, true);
  main.Timer1.SetEnabled(true);
  // A calibration counts only if the instrument still answered after the sweep. calPoint_ lets
  // Start detect a change of frequency.
  if (!main.link().NoResponse()) {
    calDone_ = true;
    calPoint_ = testPoint_;
    Command5->setText("Calibrate*");
  } else {
    calDone_ = false;
  }
}

bool AMtoPM::ConnectAndProbe(const char* prompt) {
  MainWindow& main = forms_.form1();
  ReadEntries();
  MsgBox(prompt, MsgButtons::OK, MsgStyle::Information, kTitle);
  main.link().CheckReady();
  if (!main.link().NoResponse()) return true;
  MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, kProbeTitle);
  main.Timer1.SetEnabled(true);
  return false;
}

void AMtoPM::Command1_Click() {
  MainWindow& main = forms_.form1();
  main.Timer1.SetEnabled(false);
  // The uncalibrated prompt comes before the frequency check. The wrong-frequency prompt only
  // applies once a calibration exists and testPoint_ is fresh.
  if (!calDone_ &&
      MsgBox("Cal Not Done. Continue?", MsgButtons::YesNo, MsgStyle::None, kTitle) == MsgResult::No) {
    main.Timer1.SetEnabled(true);
    return;
  }
  if (!CheckTestFrequency(kTitle)) return;
  if (calDone_ && testPoint_ != calPoint_ &&
      MsgBox("Cal Not at Correct Freq. Continue?", MsgButtons::YesNo, MsgStyle::None, kTitle) == MsgResult::No) {
    main.Timer1.SetEnabled(true);
    return;
  }
  if (!ConnectAndProbe("Connect DUT")) return;
  WaitPointer pointer;
  SelectPoint(forms_, testPoint_);
  amPmResult_ = 100;
  MeasurePowerSweep(testPoint_ + 1, false);
  if (main.link().NoResponse()) {
    main.Timer1.SetEnabled(true);
    return;
  }
  float tcal = 0;
  // ReadRxTable fills rxTable_ and the table's temperature tcal.
  if (!ReadRxTable(ProgramFolder() / "RXCal.dat", rxTable_, tcal)) {
    // The readings convert to no level without the table: none is kept, so a
    // save writes the starting values rather than amplitudes taken for powers.
    for (auto* a : {&gainDb_, &outPower_, &dutPhase_, &amPmStep_}) a->fill(0);
    readoutWarning_ = false;
    pointer.Restore();
    MsgBox("I/O File Error", MsgButtons::OK, MsgStyle::Critical, kTitle);
    main.Timer1.SetEnabled(true);
    return;
  }
  const Settings& set = forms_.state.settings;
  // The receiver table entry is chosen from the test point's frequency in Hz.
  const RxReference rx{rxTable_[RxTableIndex(set.StartFreq + set.FreqStep * testPoint_)], tcal, 0};
  AmPmSlopes(dutPhase_, thruPhase_, outPower_, rxTemperature_, rx, amPmStep_);
  DrawAmPmGraph(*NTGraph1, gainDb_, outPower_, inputAtten_, amPmStep_);

  const double r0 = Val(Text6->Text());
  readoutWarning_ = ReadoutOutside(gainDb_, outPower_, inputAtten_, r0);
  // Measuring away from the calibration point marks the result doubtful and clears the
  // calibration, so the next Start asks about it again.
  if (testPoint_ != calPoint_) {
    readoutWarning_ = true;
    calDone_ = false;
    Command5->setText("Calibrate");
  }
  // The fit object is created on first use and reused by later measurements.
  if (!fitObject_) fitObject_ = std::make_unique<RegressionObject>();
  amPmResult_ = AmPmAt(*fitObject_, gainDb_, outPower_, inputAtten_, amPmStep_, r0);
  // For example, 1.234 with the warning set shows as "1.23 ?".
  Text4->SetText(Format(amPmResult_, "#0.00") + (readoutWarning_ ? " ?" : ""));
  main.Timer1.SetEnabled(true);
}

// d points at the member arrays, so it is only valid during this call.
std::string AMtoPM::ResultFileText() const {
  AmPmFileData d;
  d.title = Text7->Text();
  d.dateLine = ResultFileDateLine();
  d.testFreqMHz = Val(Text1->Text());
  d.result = amPmResult_;
  d.doubtful = readoutWarning_;
  d.readout = Val(Text6->Text());
  d.inputAtten = inputAtten_;
  d.gainDb = &gainDb_;
  d.outPower = &outPower_;
  d.slopes = &amPmStep_;
  return AmPmResultFileText(d);
}

void AMtoPM::Command2_Click() {
  SaveResultsFile(ProgramFolder(), "Save AM to PM", [this] { return ResultFileText(); });
}

void AMtoPM::Command3_Click() { PrintWindowPicture(this); }

// Hiding keeps every held array and result for when the window is shown again.
void AMtoPM::Command4_Click() { hide(); }

}  // namespace qv
