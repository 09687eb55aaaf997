/*
 * Builds the AM-to-PM window and wires its buttons to the AmPmTest that the context holds.
 * Calibrate checks the frequency entry, reads the attenuations, prompts for a through connection
 * and runs a reference sweep, then records CalDone and CalIndex. Start warns when there is no
 * calibration or when it was taken at another test point. It then sweeps the DUT, evaluates
 * slopes, draws the graph and reads the result out at the Pin entry. Save writes the results as
 * text, Print prints the window, and Exit only hides it.
 */
#include "automation/windows/ampm_window.h"

#include "automation/engine.h"
#include "automation/windows/power_window_support.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/power_core.h"
#include "tools/power_measure_grid.h"

namespace qv::lib {

namespace {
const char* const kTitle = "AM to PM Test";
}

// The test object comes from the context, so its state outlives this window and is shared with
// anything else that asks the context for it.
AMtoPM::AMtoPM(Context& c) : Window("AM to PM Utility"), test_(ContextObject<AmPmTest>(c)) {
  auto* entries = new Frame("Enter Values (Port1 Sweeps -20 to 0 dBm)", this);
  EntryRows rows(entries);
  Text7 = rows.Add("Measurement Title");
  Text1 = rows.Add("Test Freq (MHz)");
  Text2 = rows.Add("Input Attenuation (dB)");
  Text3 = rows.Add("Output Attenuation (dB)");
  Text6 = rows.Add("Pin (dBm) for Readout", "Power at DUT's input at which AM-PM will be calculated");
  auto* measure = new Frame("Measure", this);
  Command1 = new CommandButton("Start", measure, "Click to start a measurement");
  Command5 = new CommandButton("Calibrate", measure, "Click to perform a calibration");
  Command2 = new CommandButton("Save", measure, "Click to save graphics");
  Command3 = new CommandButton("Print", measure, "Click to print graphics");
  Command4 = new CommandButton("Exit", measure);
  LayOutPowerMeasure(measure, Command5, Command1, Command2, Command3, Command4, "AM-PM deg/dB", Text4);
  LayOutPowerWindow(*this, entries, measure, NTGraph1, StatusBar1);

  Command1->Click = [this] { Command1_Click(); };
  Command5->Click = [this] { Command5_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  SetUpOverloadNotice(*StatusBar1, Timer2);
  // The test keeps this notice callback. The destructor sets it back to null, because the test can
  // outlive the window.
  test_->overloadNotice = OverloadNoticeOnWindowThread(*this, *StatusBar1, Timer2);
  // Fills the defaults: frequency from the middle of the plan, both attenuations 0 dB, and the
  // readout at -6 dBm.
  Form_Load();
}

AMtoPM::~AMtoPM() { test_->overloadNotice = nullptr; }

void AMtoPM::Form_Load() {
  // Resets the caption without the asterisk, so no calibration is shown as done.
  Command5->setText("Calibrate");
  Timer2.SetEnabled(false);
  Text1->SetText(Format(test_->PlanMiddleMHz(), "###0.0000"));
  Text2->SetText(Format(0, "#0.0"));
  Text3->SetText(Format(0, "#0.0"));
  Text4->SetText(Format(0, "#0.00"));
  Text6->SetText(Format(-6, "#0.00"));
  Text7->SetText("AM-PM Test");
  NTGraph1->Clear();
  NTGraph1->SetCaptions("Pin (dBm)", "(deg/dB)");
}

// Returns false when the frequency entry is refused; each caller stops there.
bool AMtoPM::CheckTestFrequency(const std::string& maxTitle) {
  return SetTestPointFromEntry(*Text1, *test_, maxTitle, kTitle);
}

// Copies the typed attenuations into the test before each sweep, so the sweep and the graph use
// the current entries.
void AMtoPM::ReadEntries() {
  AmPmTest& t = *test_;
  t.InputAtten = ReadAttenuation(*Text2);
  t.OutputAtten = ReadAttenuation(*Text3);
  repaint();
}

bool AMtoPM::ConnectAndProbe(const char* prompt) {
  return lib::ConnectAndProbe(test_->context(), prompt, kTitle, "AM-PM Test");
}

void AMtoPM::Command5_Click() {
  AmPmTest& t = *test_;
  if (!CheckTestFrequency("AM to PM Calibration")) return;
  // Drops the asterisk first, so it comes back only if this calibration completes.
  Command5->setText("Calibrate");
  ReadEntries();
  if (!ConnectAndProbe("Connect through (exclude DUT and IN/OUT attenuators)")) return;
  BusyCursor busy;
  // Selects the test point before sweeping, so CalIndex below records the point that was measured.
  t.SelectPoint();
  // A through sweep that ends early leaves no calibration behind.
  if (!t.MeasurePowerSweep(true)) {
    t.CalDone = false;
    return;
  }
  t.CalDone = true;
  // Start compares this index with TestIndex to detect a calibration taken at another frequency.
  t.CalIndex = t.TestIndex;
  Command5->setText("Calibrate*");
}

void AMtoPM::Command1_Click() {
  AmPmTest& t = *test_;
  // Asks about a missing calibration before the frequency is checked; answering No leaves
  // everything untouched.
  if (!t.CalDone && MsgBox("Cal Not Done. Continue?", MsgButtons::YesNo, MsgStyle::None, kTitle) == MsgResult::No)
    return;
  if (!CheckTestFrequency(kTitle)) return;
  // Asked only when a calibration exists but was taken at a different point.
  if (t.CalDone && t.CalIndex != t.TestIndex &&
      MsgBox("Cal Not at Correct Freq. Continue?", MsgButtons::YesNo, MsgStyle::None, kTitle) == MsgResult::No)
    return;
  ReadEntries();
  if (!ConnectAndProbe("Connect DUT")) return;
  BusyCursor busy;
  t.SelectPoint();
  if (t.MeasurePowerSweep(false)) {
    t.EvaluateSlopes();
    DrawAmPmGraph(*NTGraph1, t.GainDb, t.PoutDbm, t.InputAtten, t.AmPmSlope);
    // When the readout at the Pin entry fails, the Calibrate caption loses its asterisk.
    if (!t.Readout(Val(Text6->Text()))) Command5->setText("Calibrate");
  }
  // Runs even when the sweep fails, so Text4 shows whatever AmPmResult holds. For example, a
  // doubtful 1.234 shows as "1.23 ?".
  Text4->SetText(Format(t.AmPmResult, "#0.00") + (t.ResultDoubtful ? " ?" : ""));
}

// Gathers the entries and results for the file. The three series are passed as pointers to the
// test's own vectors, so the text must be composed while the test is alive, as it is here.
std::string AMtoPM::ResultsFileText() const {
  const AmPmTest& t = *test_;
  AmPmFileData d;
  d.title = Text7->Text();
  d.dateLine = ResultFileDateLine();
  d.testFreqMHz = Val(Text1->Text());
  d.result = t.AmPmResult;
  d.doubtful = t.ResultDoubtful;
  d.readout = Val(Text6->Text());
  d.inputAtten = t.InputAtten;
  d.gainDb = &t.GainDb;
  d.outPower = &t.PoutDbm;
  d.slopes = &t.AmPmSlope;
  return AmPmResultFileText(d);
}

void AMtoPM::Command2_Click() {
  // The file is dated when Save is pressed, before the dialog opens.
  SaveResultsFile(RootFolder(), "Save AM to PM", [text = ResultsFileText()] { return text; });
}

void AMtoPM::Command3_Click() { PrintWindow(*this); }

// Hides rather than destroys, so the entries and the graph are still there when the window is
// shown again.
void AMtoPM::Command4_Click() { hide(); }

}  // namespace qv::lib
