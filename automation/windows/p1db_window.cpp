/*
 * Builds the P1dB window over the context's shared P1dBTest and runs a calibrate-then-measure flow
 * from its buttons. Calibrate checks the frequency entry, reads the attenuations, probes the
 * instrument and runs the through calibration, then records which point was calibrated. Start
 * warns when that point is missing or differs from the current one, measures compression and shows
 * the results. The test's overload and drawing callbacks point at this window while it lives, and
 * the destructor clears them. Save and Print hand the results text and the window's picture to
 * shared helpers.
 */
#include "automation/windows/p1db_window.h"

#include <QPointer>

#include "automation/engine.h"
#include "automation/windows/power_window_support.h"
#include "platform/data_folder.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/power_core.h"
#include "tools/power_measure_grid.h"

namespace qv::lib {

P1dBForm::P1dBForm(Context& c) : Window("P1dB Utility"), test_(ContextObject<P1dBTest>(c)) {
  auto* entries = new Frame("Enter Values (Port1 Sweeps -20 to 0 dBm)", this);
  EntryRows rows(entries);
  Text1 = rows.Add("Test Freq (MHz)");
  Text2 = rows.Add("Input Attenuation (dB)");
  Text3 = rows.Add("Output Attenuation (dB)");
  Text5 = rows.Add("Input Cable Loss (dB)");
  Text7 = rows.Add("Measurement Title");
  auto* measure = new Frame("Measure", this);
  Command1 = new CommandButton("Start", measure, "Click to carry out a measurement");
  Command5 = new CommandButton("Calibrate", measure, "Click to start calibration");
  Command4 = new CommandButton("Save", measure, "Click to save graphics to disk");
  Command3 = new CommandButton("Print", measure, "Click to print graphics");
  Command2 = new CommandButton("Exit", measure, "Click to exit");
  LayOutPowerMeasure(measure, Command5, Command1, Command4, Command3, Command2, " P1dB (dBm)", Text4, &Text6);
  LayOutPowerWindow(*this, entries, measure, NTGraph1, StatusBar1);

  Command1->Click = [this] { Command1_Click(); };
  Command5->Click = [this] { Command5_Click(); };
  Command4->Click = [this] { Command4_Click(); };
  Command3->Click = [this] { Command3_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  SetUpOverloadNotice(*StatusBar1, Timer2);
  // The test may run from a remote member on another thread: the notice and
  // the graph go to this window's thread.
  test_->overloadNotice = OverloadNoticeOnWindowThread(*this, *StatusBar1, Timer2);
  // A guarded pointer: if the window is destroyed before a queued draw runs, self reads null and
  // the draw is skipped, so a freed graph is never touched.
  QPointer<P1dBForm> self(this);
  test_->drawn = [self, t = test_.get()] {
    // A copy of the results, taken on the measuring thread.
    QMetaObject::invokeMethod(self, [self, g = t->GainDb, p = t->PoutDbm, in = t->InputAtten, out = t->OutputAtten,
                                     cable = t->CableLoss] {
      if (self) DrawP1dBGraph(*self->NTGraph1, g, p, in, out, cable);
    });
  };
  Form_Load();
}

// The test is held through a shared pointer and may outlive the window, so its callbacks are
// cleared and can no longer call into a destroyed form.
P1dBForm::~P1dBForm() {
  test_->overloadNotice = nullptr;
  test_->drawn = nullptr;
}

void P1dBForm::Form_Load() {
  Timer2.SetEnabled(false);
  // Near the middle of the plan (Int rounds down).
  Text1->SetText(Format(test_->PlanMiddleMHz(), "###0.0000"));
  Text2->SetText(Format(0, "#0.0"));
  Text3->SetText(Format(0, "#0.0"));
  Text5->SetText(Format(0, "#0.0"));
  // -99 is the value shown until a measurement fills these boxes.
  Text4->SetText(Format(-99, "#0.00"));
  Text6->SetText(Format(-99, "#0.00"));
  Text7->SetText("P1dB Test");
  Command5->setText("Calibrate");
}

bool P1dBForm::CheckTestFrequency(const std::string& rangeTitle) {
  return SetTestPointFromEntry(*Text1, *test_, "P1dB Test", rangeTitle);
}

void P1dBForm::ReadEntries() {
  P1dBTest& t = *test_;
  t.InputAtten = ReadAttenuation(*Text2);
  t.OutputAtten = ReadAttenuation(*Text3);
  t.CableLoss = ReadAttenuation(*Text5);
  repaint();
}

void P1dBForm::Command5_Click() {
  P1dBTest& t = *test_;
  if (!CheckTestFrequency("P1dB Calibrate")) return;
  // The star comes off until this calibration completes, so a failed or aborted run leaves the
  // plain label and CalDone false.
  Command5->setText("Calibrate");
  t.CalDone = false;
  ReadEntries();
  if (!ConnectAndProbe(t.context(), "Connect through (exclude DUT and IN/OUT attenuators)", "P1dB Calibration",
                       "P1dB Calibrate"))
    return;
  t.SelectPoint();
  // Clears the previous results before the calibration starts.
  t.P1dBResult = 100;
  t.SmallSignalGain = -99;
  t.ResultDoubtful = false;
  bool complete = false;
  {
    // The busy cursor lasts only for the measurement; the earlier message boxes are shown with the
    // normal cursor.
    BusyCursor busy;
    complete = t.MeasureThroughCal();
  }
  if (!complete) return;
  Command5->setText("Calibrate*");
  t.CalDone = true;
  // Start compares CalIndex with TestIndex to warn when the frequency has changed since this
  // calibration.
  t.CalIndex = t.TestIndex;
}

void P1dBForm::Command1_Click() {
  P1dBTest& t = *test_;
  if (!CheckTestFrequency("P1dB Test")) return;
  // A missing calibration is asked about first; a calibration at another point is asked about only
  // when CalDone is true.
  const char* question = !t.CalDone                  ? "Cal Not Done. Continue?"
                         : t.CalIndex != t.TestIndex ? "Cal Not at Correct Freq. Continue?"
                                                     : nullptr;
  // Only an explicit No cancels; when there is no question, the measurement goes straight on.
  if (question && MsgBox(question, MsgButtons::YesNo, MsgStyle::None, "P1dB Test") == MsgResult::No) return;
  ReadEntries();
  if (!ConnectAndProbe(t.context(), "Connect DUT", "P1dB Test", "P1dB Test")) return;
  {
    BusyCursor busy;
    t.SelectPoint();
    t.MeasureCompression();
  }
  // A doubtful result gets a trailing mark, for example "12.35 ?".
  Text4->SetText(Format(t.P1dBResult, "#0.00") + (t.ResultDoubtful ? " ?" : ""));
  // The sum is taken in double, for example 10 + 15.5 + 3 = 28.50.
  Text6->SetText(Format(static_cast<double>(t.InputAtten) + t.SmallSignalGain + t.OutputAtten, "#0.00"));
}

// gainDb and outPower point at the test's own GainDb and PoutDbm, so they must be read while this
// call runs.
std::string P1dBForm::ResultsFileText() const {
  const P1dBTest& t = *test_;
  P1dBFileData d;
  d.title = Text7->Text();
  d.dateLine = ResultFileDateLine();
  d.testFreqMHz = Val(Text1->Text());
  d.p1dB = t.P1dBResult;
  d.doubtful = t.ResultDoubtful;
  d.inputAtten = t.InputAtten;
  d.outputAtten = t.OutputAtten;
  d.gainDb = &t.GainDb;
  d.outPower = &t.PoutDbm;
  return P1dBResultFileText(d);
}

void P1dBForm::Command4_Click() {
  // The file is dated when Save is pressed, before the dialog opens.
  SaveResultsFile(RootFolder(), "Save P1dB", [text = ResultsFileText()] { return text; });
}

void P1dBForm::Command3_Click() { PrintWindow(*this); }

// Exit only hides the window, so the test keeps its callbacks.
void P1dBForm::Command2_Click() { hide(); }

}  // namespace qv::lib
