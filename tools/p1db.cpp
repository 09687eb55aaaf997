/*
 * Measures a device's 1 dB compression point at one frequency of the current sweep plan. The test
 * frequency is snapped to a plan point. Calibrate then sweeps port 1's level over a through and
 * keeps the complex readings. Start sweeps again with the device, divides each reading by the kept
 * through, and converts it to gain and output amplitude. It then reads the receiver table file,
 * and EvaluateP1dB finds the small-signal gain and P1dB before the curves are graphed. Start asks
 * for confirmation unless Calibrate succeeded at the same point. The helpers here read the
 * receiver table, map frequencies to table and plan indices, run the level sweep with Timer1 held
 * off, and print the window or save the results.
 */
#include "tools/p1db.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPrinter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "graph/print_capture.h"
#include "link/engine.h"
#include "link/instrument_reads.h"
#include "link/level_sweep.h"
#include "link/serial_link.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/power_measure_grid.h"
#include "tools/regression.h"

namespace qv {

namespace {

constexpr double kOverloadAmplitude = 24900;  // 10000 x 2.49 V
// The receiver table of 6141 values is some 60 kilobytes.
constexpr std::size_t kRxTableMaxBytes = std::size_t{1} << 20;

void NoResponseMessage(const std::string& title) {
  MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, title);
}

}  // namespace

// --- receiver table ---------------------------------------------------------

bool ReadRxTable(const std::filesystem::path& file, RxTable& table, float& tcal) {
  // The file is read whole, capped at 1 MB; if it cannot be read, the table is left untouched and
  // false is returned.
  const std::optional<std::string> text = ReadWholeFile(file, kRxTableMaxBytes);
  if (!text) return false;
  std::vector<double> values;
  std::string field;
  // Fields end at CR, LF or comma; fields of only blanks or tabs add no value, so blank lines and
  // ",," are skipped.
  auto flush = [&] {
    if (field.find_first_not_of(" \t") != std::string::npos) values.push_back(Val(field));
    field.clear();
  };
  for (char c : *text) {
    if (c == '\r' || c == '\n' || c == ',') {
      flush();
    } else {
      field += c;
    }
  }
  flush();
  // The file needs kRxTableRead pairs plus one value after them; anything beyond that is ignored.
  if (values.size() < 2 * kRxTableRead + 1) return false;
  for (int i = 0; i < kRxTableRead; ++i) {
    table[i].a = static_cast<float>(values[2 * i]);
    table[i].b = static_cast<float>(values[2 * i + 1]);
  }
  const float z = static_cast<float>(values[2 * kRxTableRead]);
  // For example, a stored value of 100 gives tcal = 100 / 10 + 15 = 25.
  tcal = z / 10.0f + 15.0f;
  return true;
}

// Frequencies below 3 MHz would index before the table; they use its first entry.
int RxTableIndex(double freqHz) {
  const double r = Int((freqHz - 3e6) / 1e6 + 0.5);
  // Entry k stands for 3 MHz + k MHz; clamping sends frequencies past the table to its last entry.
  return static_cast<int>(std::clamp(r, 0.0, static_cast<double>(kRxTableRead - 1)));
}

// --- the level sweep -----------------------------------------------------------

void SelectPoint(Forms& forms, int p) { qv::SelectPoint(LinkExchange(forms.form1().link()), p); }

void ReportPort2Overload(Forms& forms) {
  Frontend& ui = forms.form1().engine().ui;
  ui.SetStatusPanel(3, "Port 2 Overload!");
  ui.RepaintStatusBar();
  // The beep sounds only when timer 2 was off, so repeated overloads in one sweep beep once.
  if (!ui.TimerEnabled(2)) ui.Beep();
  ui.SetTimerEnabled(2, true);
}

// Timer1 is left off on return; each caller switches it back on. The callback receives each
// reading with its index k, and the result is what SweepLevels returns.
bool RunLevelSweep(Forms& forms, int p, const std::string& title, float& temperature,
                   const std::function<void(int k, const LevelReading&)>& each) {
  MainWindow& main = forms.form1();
  Engine& e = main.engine();
  main.Timer1.SetEnabled(false);
  e.ui.SetStatusPanel(6, e.s.run.SweepStatusText);
  LevelSweepHow how;
  how.x = LinkExchange(main.link());
  how.title = title;
  how.replyTimeoutMs = kBoundedReplyTimeoutMs;
  // The level command switches the periodic job on once it sent the level;
  // the sweep keeps it off.
  how.setPointLevel = [&](int point) {
    const bool sent = SetPointPort1Level(e, point);
    main.Timer1.SetEnabled(false);
    return sent;
  };
  return SweepLevels(e.s, p, how, temperature, each);
}

// --- entries ------------------------------------------------------------------

double RoundTwoDecimals(double v) {
  // The value is scaled by 100 so that rounding happens at the second decimal; a non-finite entry
  // becomes 0.
  if (!std::isfinite(v)) return 0;
  return RoundHalfEven(v * 100) / 100;
}

int PlanPointOf(Forms& forms, double mhz) {
  const Settings& set = forms.state.settings;
  const double point = Int((mhz * 1e6 - set.StartFreq) / set.FreqStep + 0.5);
  // A plan without a step gives no number at all; it has no such point either.
  if (!std::isfinite(point) || point < 0 || point > set.NumPoints - 1) return -1;
  return static_cast<int>(point);
}

double MiddleFrequencyMHz(Forms& forms) {
  const Settings& set = forms.state.settings;
  // The middle point of the plan is used; if that is not finite, the midpoint of start and stop is
  // used instead.
  const double f = (set.StartFreq + Int(set.NumPoints / 2.0 + 0.5) * set.FreqStep) / 1e6;
  if (std::isfinite(f)) return f;
  return ((set.StopFreq - set.StartFreq) / 2 + set.StartFreq) / 1e6;
}

// --- pointer, printing, file header ----------------------------------------------

WaitPointer::WaitPointer() { QApplication::setOverrideCursor(Qt::WaitCursor); }
WaitPointer::~WaitPointer() { Restore(); }
// Restore clears active_, so the destructor's call after an early Restore does nothing.
void WaitPointer::Restore() {
  if (active_) QApplication::restoreOverrideCursor();
  active_ = false;
}

void PrintWindowPicture(QWidget* window) {
  WaitPointer pointer;
  QPrinter printer(QPrinter::HighResolution);
  // If the printer choice is cancelled, the function returns with no message.
  if (!Messages().ChoosePrinter(printer)) return;
  window->activateWindow();
  window->repaint();
  // The whole window is captured after the repaint, so the picture matches what is on screen.
  const QImage picture = CaptureWindowImage(window, false, 0, 0, window->width(), window->height());
  QPainter painter;
  if (!painter.begin(&printer)) {
    MsgBox("Printer error", MsgButtons::OK, MsgStyle::None, "");
    return;
  }
  PrintPictureFitted(painter, picture);
  painter.end();
}

// --- the window -----------------------------------------------------------------

P1dBForm::P1dBForm(Forms& forms) : Window("P1dB Utility"), forms_(forms) {
  auto* entries = new Frame("Enter Values (port1 sweeps -20 to 0 dBm)", this);
  Text1 = new TextBox(entries);
  Text2 = new TextBox(entries);
  Text3 = new TextBox(entries);
  Text5 = new TextBox(entries);
  Text7 = new TextBox(entries);
  auto* eg = new QGridLayout(entries);
  int row = 0;
  for (auto [label, box] : {std::pair{"Test Freq (MHz)", Text1}, {"Input Attenuation (dB)", Text2},
                            {"Output Attenuation (dB)", Text3}, {"Input Cable Loss (dB)", Text5},
                            {"Measurement Title", Text7}}) {
    eg->addWidget(new Label(label, entries), row, 0);
    eg->addWidget(box, row++, 1);
  }
  auto* measure = new Frame("Measure", this);
  Command5 = new CommandButton("Calibrate", measure, "Click to calibrate");
  Command1 = new CommandButton("Start", measure, "Click to start a measurement");
  Command4 = new CommandButton("Save", measure, "Click to save data to disk");
  Command3 = new CommandButton("Print", measure, "Click to print graphics");
  Command2 = new CommandButton("Exit", measure);
  LayOutPowerMeasure(measure, Command5, Command1, Command4, Command3, Command2, " P1dB (dBm)", Text4, &Text6);
  NTGraph1 = new ResultGraph(this);
  auto* left = new QVBoxLayout;
  left->addWidget(entries);
  left->addWidget(measure);
  auto* top = new QHBoxLayout(this);
  top->addLayout(left);
  top->addWidget(NTGraph1, 1);

  Command5->Click = [this] { Command5_Click(); };
  Command1->Click = [this] { Command1_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

P1dBForm::~P1dBForm() = default;

void P1dBForm::Form_Load() {
  Text1->SetText(Format(MiddleFrequencyMHz(forms_), "###0.0000"));
  Text2->SetText(Format(0, "#0.0"));
  Text3->SetText(Format(0, "#0.0"));
  Text5->SetText(Format(0, "#0.0"));
  Text4->SetText(Format(-99, "#0.00"));
  Text6->SetText(Format(-99, "#0.00"));
  Text7->SetText("P1dB Test");
  // A through of 1 + 0j makes the division in MeasureCompression leave readings unchanged when
  // there is no calibration.
  thruRe_.fill(1);
  thruIm_.fill(0);
  calDone_ = false;
  Command5->setText("Calibrate");
}

// A rejected frequency switches Timer1 back on because both callers turned it off first. On
// success the box is rewritten with the plan point's exact frequency; for example, a start of 1
// MHz, a step of 2 MHz and point 5 give 11.0000.
bool P1dBForm::CheckTestFrequency(const std::string& rangeTitle) {
  const double mhz = Val(Text1->Text());
  if (mhz > 3072) {
    MsgBox("Max Freq is 3072 MHz", MsgButtons::OK, MsgStyle::Exclamation, "P1dB Test");
    forms_.form1().Timer1.SetEnabled(true);
    return false;
  }
  const int point = PlanPointOf(forms_, mhz);
  if (point < 0) {
    MsgBox("Test Frequency Outisde Cal Range", MsgButtons::OK, MsgStyle::Exclamation, rangeTitle);
    forms_.form1().Timer1.SetEnabled(true);
    return false;
  }
  testPoint_ = point;
  const Settings& set = forms_.state.settings;
  Text1->SetText(Format((testPoint_ * set.FreqStep + set.StartFreq) / 1e6, "###0.0000"));
  return true;
}

void P1dBForm::ReadEntries() {
  // Each entry is rewritten with its rounded value, so the box shows the number actually used.
  inputAtten_ = RoundTwoDecimals(Val(Text2->Text()));
  Text2->SetText(Format(inputAtten_, "#0.00"));
  outputAtten_ = RoundTwoDecimals(Val(Text3->Text()));
  Text3->SetText(Format(outputAtten_, "#0.00"));
  cableLoss_ = static_cast<float>(RoundTwoDecimals(Val(Text5->Text())));
  Text5->SetText(FormatSingle(cableLoss_, "#0.00"));
  repaint();
}

void P1dBForm::Command5_Click() {
  MainWindow& main = forms_.form1();
  main.Timer1.SetEnabled(false);
  if (!CheckTestFrequency("P1dB Calibrate")) return;
  Command5->setText("Calibrate");
  // The calibration is cleared before any check below, so a calibration that fails leaves none in
  // force.
  calDone_ = false;
  ReadEntries();
  MsgBox("Connect through (exclude DUT and IN/OUT attenuators)", MsgButtons::OK, MsgStyle::Information,
         "P1dB Calibration");
  main.link().CheckReady();
  if (main.link().NoResponse()) {
    NoResponseMessage("P1dB Calibrate");
    main.Timer1.SetEnabled(true);
    return;
  }
  SelectPoint(forms_, testPoint_);
  p1dBResult_ = 100;
  gainResult_ = -99;
  {
    WaitPointer pointer;
    // The pointer's scope ends here, so the normal cursor returns before Timer1 restarts.
    MeasureThroughCal(testPoint_ + 1);
  }
  main.Timer1.SetEnabled(true);
  // Success is judged by the link state after the sweep; the point is remembered so that Start can
  // compare it.
  if (!main.link().NoResponse()) {
    Command5->setText("Calibrate*");
    calDone_ = true;
    calPoint_ = testPoint_;
  }
}

void P1dBForm::Command1_Click() {
  MainWindow& main = forms_.form1();
  main.Timer1.SetEnabled(false);
  if (!CheckTestFrequency("P1dB Test")) return;
  // The first question is about a missing calibration; the second is about a calibration taken at
  // another point.
  const char* question = !calDone_ ? "Cal Not Done. Continue?"
                         : calPoint_ != testPoint_ ? "Cal Not at Correct Freq. Continue?"
                                                   : nullptr;
  if (question && MsgBox(question, MsgButtons::YesNo, MsgStyle::None, "P1dB Test") == MsgResult::No) {
    main.Timer1.SetEnabled(true);
    return;
  }
  ReadEntries();
  MsgBox("Connect DUT", MsgButtons::OK, MsgStyle::Information, "P1dB Test");
  main.link().CheckReady();
  if (main.link().NoResponse()) {
    NoResponseMessage("P1dB Test");
    main.Timer1.SetEnabled(true);
    return;
  }
  WaitPointer pointer;
  SelectPoint(forms_, testPoint_);
  p1dBResult_ = 100;
  gainResult_ = -99;
  // Points are passed one-based, and MeasureCompression subtracts one again.
  MeasureCompression(testPoint_ + 1, ProgramFolder() / "RXCal.dat", inputAtten_, outputAtten_, cableLoss_,
                     gainResult_, p1dBResult_);
  // " ?" marks a result that EvaluateP1dB flagged as doubtful.
  Text4->SetText(Format(p1dBResult_, "#0.00") + (p1dBUncertain_ ? " ?" : ""));
  // The gain shown adds back both attenuators; for example, a measured -20 with 10 dB in and 10 dB
  // out shows 0.00.
  Text6->SetText(Format(gainResult_ + inputAtten_ + outputAtten_, "#0.00"));
  main.Timer1.SetEnabled(true);
}

void P1dBForm::MeasureThroughCal(int point) {
  float temperature = 0;
  // A sweep that ends early keeps the through held before it.
  auto re = thruRe_, im = thruIm_;
  const bool complete = RunLevelSweep(forms_, point - 1, "P1dB Test", temperature, [&](int k, const LevelReading& r) {
    re[k] = static_cast<float>(r.s.real());
    im[k] = static_cast<float>(r.s.imag());
  });
  if (!complete) return;
  thruRe_ = re;
  thruIm_ = im;
}

void P1dBForm::MeasureCompression(int point, const std::filesystem::path& rxFile, double inputAtten,
                                  double outputAtten, float cableLoss, float& gain, double& p1dB) {
  const int p = point - 1;
  float t = 0;
  // A sweep that ends early keeps the curves held before it.
  auto gains = gainDb_, powers = outPower_;
  const bool complete = RunLevelSweep(forms_, p, "P1dB Test", t, [&](int k, const LevelReading& r) {
    // Each reading is divided by the through taken at the same sweep step k.
    const Complex s21 = ComplexDiv(r.s, Complex(thruRe_[k], thruIm_[k]));
    gains[k] = LogMagDb(s21.real(), s21.imag());
    // The output amplitude is the magnitude of the test I/Q pair scaled by 10000; a value above
    // 24900 reports an overload.
    powers[k] = 10000 * std::sqrt(r.testQ * r.testQ + r.testI * r.testI);
    if (powers[k] > kOverloadAmplitude) ReportPort2Overload(forms_);
  });
  if (!complete) return;
  gainDb_ = gains;
  outPower_ = powers;

  // Without the receiver table the readings convert to no level at all: the
  // window keeps no result, so what it shows and saves is the starting values.
  float tcal = 0;
  // On failure the curves just stored are zeroed, and gain and p1dB keep the values the caller
  // set.
  if (!ReadRxTable(rxFile, rxTable_, tcal)) {
    gainDb_.fill(0);
    outPower_.fill(0);
    p1dBUncertain_ = false;
    MsgBox("I/O File Error", MsgButtons::OK, MsgStyle::Critical, "P1dB Test");
    return;
  }

  const Settings& set = forms_.state.settings;
  // The table entry used is the one for the frequency of point p.
  const RxReference rx{rxTable_[RxTableIndex(set.StartFreq + p * set.FreqStep)], tcal, 0};
  // The regression object is made once and reused by later measurements.
  if (!fitObject_) fitObject_ = std::make_unique<RegressionObject>();
  const qv::P1dBResult r = EvaluateP1dB(*fitObject_, gainDb_, outPower_, t, rx, outputAtten);
  gain = r.smallSignalGain;
  p1dB = r.p1dB;
  p1dBUncertain_ = r.doubtful;
  DrawP1dBGraph(*NTGraph1, gainDb_, outPower_, inputAtten, outputAtten, cableLoss);
}

std::string P1dBForm::ResultFileText() const {
  P1dBFileData d;
  d.title = Text7->Text();
  d.dateLine = ResultFileDateLine();
  d.testFreqMHz = Val(Text1->Text());
  d.p1dB = p1dBResult_;
  d.doubtful = p1dBUncertain_;
  d.inputAtten = inputAtten_;
  d.outputAtten = outputAtten_;
  // The file data points at the member curves, so the text reflects them at the moment it is
  // built.
  d.gainDb = &gainDb_;
  d.outPower = &outPower_;
  return P1dBResultFileText(d);
}

void P1dBForm::Command4_Click() {
  // The lambda builds the text only when SaveResultsFile calls it.
  SaveResultsFile(ProgramFolder(), "Save P1dB", [this] { return ResultFileText(); });
}

void P1dBForm::Command3_Click() { PrintWindowPicture(this); }

void P1dBForm::Command2_Click() { hide(); }

}  // namespace qv
