// The calibration window's start-up, the prompt windows, the cal-kit window
// and the kit editor, without an instrument.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "calibration/kit_editor.h"
#include "calibration/prompt_windows.h"
#include "link/instrument_log.h"
#include "link/state.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"

namespace qv {
namespace {

// Every test builds one of these. The members are constructed before the body runs, so `forms`
// already holds a reference to `*state` when the Qt application is ensured, the ports are isolated
// and the defaults are applied. Each window is then reached through the `forms` accessors.
struct Program {
  Program() {
    testing::EnsureQtApp();
    testing::IsolatePorts();
    ApplyDefaults(*state);
  }
  // This is declared before `forms` so that it is initialized first. Members start in declaration
  // order, and `forms{*state}` binds to the object made here.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

// Reads a file as lines for comparison with expected records. The stream is binary, so a CRLF file
// keeps its '\r'. Each line drops one trailing '\r', which lets the tests compare "EOF" rather
// than "EOF\r". A missing file yields an empty vector.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// Binary mode writes the "\r\n" pairs in the test texts byte for byte. The temporary stream is
// flushed and closed at the end of the statement, before the window reads the file.
void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(CalibrationWindow, FirstLoadShowsThePlanTypeAndKits) {
  struct Case {
    const char* name;
    std::function<void(State&)> set;
    // A pointer to the member holding the option button expected to be on. The loop compares every
    // option against the one it selects.
    OptionButton* Calibration::*selected;
    // The expected points-list index, where -1 means no item is selected. In the 12-term case, 10
    // to 810 MHz in 1 MHz steps gives (810-10)/1+1 = 801 points, and the expected index for that
    // is 4.
    int pointsItem;
    const char* start;
    const char* stop;
    const char* step;
  };
  const Case cases[] = {
      {"defaults", [](State&) {}, &Calibration::Option6, 1, "3.000", "3000.000", "29.970"},
      {"applied 12-term", [](State& s) {
         s.cal.CalTypeName = "All";
         s.cal.Cal12TermOn = kTrue;
         s.settings.NumPoints = 801;
         s.settings.StartFreq = 10e6;
         s.settings.StopFreq = 810e6;
         s.settings.FreqStep = 1e6;
       }, &Calibration::Option5, 4, "10.000", "810.000", "1.000"},
      {"S11 flag wins over the text", [](State& s) {
         s.cal.CalTypeName = "S21";
         s.cal.CalS11On = kTrue;
         s.settings.NumPoints = 2;
       }, &Calibration::Option3, -1, "3.000", "3000.000", "29.970"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScriptedDialogs d;
    Program p;
    p.state->kit.Kit1Name = "K1";
    p.state->kit.Kit2Name = "K2";
    // Each case changes the state after the defaults and before the first call to `calibration()`.
    // What the window shows therefore comes from the state at that moment.
    c.set(*p.state);
    Calibration& cw = p.forms.calibration();
    // Exactly one of the five options may be on: the one named by the case.
    for (OptionButton* o : {cw.Option3, cw.Option4, cw.Option5, cw.Option6, cw.Option7})
      EXPECT_EQ(o->Value(), o == cw.*c.selected);
    EXPECT_EQ(cw.PntsCombo->ListIndex(), c.pointsItem);
    EXPECT_EQ(cw.LvlCombo->ListIndex(), 0);
    // The defaults give a start of 3 MHz, a stop of 3000 MHz and a step of 29.97 MHz. That is
    // (3000-3)/29.97 = 100 steps, or 101 points.
    EXPECT_EQ(cw.Text1->Text(), c.start);
    EXPECT_EQ(cw.Text2->Text(), c.stop);
    EXPECT_EQ(cw.Text3->Text(), c.step);
    EXPECT_EQ(cw.Text4->Text(), "K1");
    EXPECT_EQ(cw.Text5->Text(), "K2");
    EXPECT_TRUE(IsSet(cw.Z0WarningArmed));
    EXPECT_EQ(cw.PntsCombo->List(5), "1024 (TD)");
    // Opening the window for the first time must raise no dialog.
    EXPECT_TRUE(d->log.empty());
  }
}

TEST(CalibrationWindow, DelCalDropsOnlyTheAppliedType) {
  ScopedScriptedDialogs d;
  Program p;
  // The chained assignment sets both flags, so a calibration is present with S11 applied.
  p.state->cal.CalS11On = p.state->cal.CalPresent = kTrue;
  p.state->cal.CalTypeName = "S11";
  p.forms.calibration().DelCal();
  // Deleting clears only the S11 flag. The presence flag and the type name stay, and the status
  // panel falls back to "UnCal".
  EXPECT_FALSE(IsSet(p.state->cal.CalS11On));
  EXPECT_TRUE(IsSet(p.state->cal.CalPresent));
  EXPECT_EQ(p.state->cal.CalTypeName, "S11");
  EXPECT_EQ(p.forms.form1().StatusBar1->Panel(3), "UnCal");
}

// "Keep existing Cal" needs a calibrated grid to restore or interpolate the
// terms from: a calibration without one is dropped unasked, and the new plan
// is the one typed.
TEST(CalibrationWindow, ACalibrationWithoutCalibratedPointsIsNotKeptForANewPlan) {
  // 0 stands for a calibration with no calibrated grid and 101 for one that has a grid. Only the
  // second gets the keep question.
  for (const std::int16_t calPoints : {0, 101}) {
    SCOPED_TRACE(calPoints);
    ScopedScriptedDialogs d;
    // The scripted answer Yes is consumed only if the keep question is asked.
    d->msgAnswers = {MsgResult::Yes};
    Program p;
    CalData& cal = p.state->cal;
    cal.CalPresent = cal.Cal12TermOn = kTrue;
    cal.CalNumPoints = calPoints;
    cal.CalStartFreq = 3e6;
    cal.CalStopFreq = 3e9;
    cal.CalFreqStep = 29.97e6;
    Calibration& cw = p.forms.calibration();
    // Start and stop are typed in MHz: "1000" is expected as 1000e6 Hz in the settings. List item
    // 0 is expected to give 51 points.
    cw.Text1->SetText("3");
    cw.Text2->SetText("1000");
    cw.PntsCombo->SetListIndex(0);
    cw.Command1->Press();
    ASSERT_FALSE(d->log.empty());
    const bool kept = calPoints != 0;
    EXPECT_EQ(d->log[0].text == "Keep existing Cal (interpolate new points)?", kept);
    // Whichever way the keep question goes, the last message is "No Instrument Connected", because
    // there is no instrument to sweep.
    EXPECT_EQ(d->log.back().text, "No Instrument Connected");
    EXPECT_EQ(IsSet(cal.Cal12TermOn), kept);
    // A kept calibration is flagged as belonging to a changed sweep. A dropped one leaves both
    // flags clear.
    EXPECT_EQ(IsSet(cal.CalSweepChanged), kept);
    EXPECT_EQ(p.state->settings.NumPoints, 51);
    EXPECT_EQ(p.state->settings.StopFreq, 1000e6);
    if (!kept) {
      EXPECT_EQ(p.forms.form1().StatusBar1->Panel(3), "UnCal");
    }
  }
}

TEST(CalibrationWindow, CloseBoxAndCloseButtonOnlyHide) {
  ScopedScriptedDialogs d;
  Program p;
  Calibration& cw = p.forms.calibration();
  cw.ShowModeless();
  cw.close();
  EXPECT_FALSE(cw.isVisible());
  cw.ShowModeless();
  cw.Cls_Cal->Press();
  EXPECT_FALSE(cw.isVisible());
  EXPECT_EQ(&p.forms.calibration(), &cw);
}

// ---------------------------------------------------------------------------

TEST(PromptWindows, ExitAsksOnlyWhileAPortIsUnmeasured) {
  struct Case {
    const char* name;
    bool port1, port2;
    std::vector<MsgResult> answers;
    bool asked, hidden;
  };
  // A port counts as measured when its caption ends in " *". Exit asks only while one of the ports
  // lacks the mark, and the answer Yes lets the window hide.
  const Case cases[] = {
      {"port 1 only, stay", true, false, {MsgResult::No}, true, false},
      {"port 1 only, leave", true, false, {MsgResult::Yes}, true, true},
      {"both ports", true, true, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScriptedDialogs d;
    Program p;
    OpenCal& w = p.forms.openCal();
    w.ShowModeless();
    // Without a plan the routine refuses and the port stays unmarked; the
    // mark of a measured port is its caption.
    w.Command1->Press();
    w.Command2->Press();
    EXPECT_EQ(w.Command1->text(), "Port 1 Open");
    EXPECT_EQ(w.Command2->text(), "Port 2 Open");
    if (c.port1) w.Command1->setText("Port 1 Open *");
    if (c.port2) w.Command2->setText("Port 2 Open *");
    // The log is cleared so that only the dialogs raised by Exit are counted.
    d->log.clear();
    d->msgAnswers.assign(c.answers.begin(), c.answers.end());
    w.Command3->Press();
    if (c.asked) {
      ASSERT_EQ(d->log.size(), 1u);
      EXPECT_EQ(d->log[0].text, "Open cal not complete. Exit anyway?");
      EXPECT_EQ(d->log[0].title, "Open Cal");
      EXPECT_EQ(d->log[0].buttons, MsgButtons::YesNo);
    } else {
      EXPECT_TRUE(d->log.empty());
    }
    EXPECT_EQ(w.isVisible(), !c.hidden);
    // The window is hidden so that every case starts from the same state.
    w.hide();
  }
}

TEST(PromptWindows, MarksSurviveUntilApplyCalAndTheCloseBoxNeverAsks) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;  // the instrument log goes to the data folder
  Program p;
  ShortCal& s = p.forms.shortCal();
  // With no sweep planned, the port-2 short is refused with "Sweep Not Set" under the window's own
  // title.
  s.Command2->Press();
  EXPECT_EQ(d->log.back().text, "Sweep Not Set");
  EXPECT_EQ(d->log.back().title, "Short Cal");
  // A refused measurement marks nothing; a measured port shows its mark.
  EXPECT_EQ(s.Command2->text(), "Port 2 Short");
  // Setting the caption by hand stands in for a measured port, because there is no instrument to
  // measure one.
  s.Command2->setText("Port 2 Short *");
  s.ShowModeless();
  d->log.clear();
  s.close();
  EXPECT_FALSE(s.isVisible());
  EXPECT_TRUE(d->log.empty());
  EXPECT_EQ(s.Command2->text(), "Port 2 Short *");
  // Apply Cal with no type selected runs its reset all the same.
  Calibration& cw = p.forms.calibration();
  // The defaults select Option6, so clearing it leaves the calibration window with no type
  // selected.
  cw.Option6->SetValue(false);
  cw.App_Cal->Press();
  // Apply Cal clears the measured mark from the short window even though no type was chosen.
  EXPECT_EQ(s.Command2->text(), "Port 2 Short");

  MatchCal& m = p.forms.matchCal();
  m.ShowModeless();
  m.close();
  EXPECT_FALSE(m.isVisible());
  ThruCalForm& t = p.forms.thruCalForm();
  t.Command1->Press();
  EXPECT_EQ(t.Command1->text(), "Measure") << "a refused through marks nothing";
  t.ShowModeless();
  d->log.clear();
  // The through window's Command2 hides it without a question, unlike Exit in the open window.
  t.Command2->Press();
  EXPECT_FALSE(t.isVisible());
  EXPECT_TRUE(d->log.empty());
}

TEST(PromptWindows, IsolationMethodWindowStartsFromTheBasicMethod) {
  ScopedScriptedDialogs d;
  Program p;
  p.state->cal.IsolationMethod = 2;
  {
    IsoMethod w(p.state->cal.IsolationMethod);
    w.ShowModeless();
    w.close();
  }
  EXPECT_EQ(p.state->cal.IsolationMethod, 0);
  IsoMethod w(p.state->cal.IsolationMethod);
  w.ShowModeless();
  // Command1 chooses method 1 and hides the window.
  w.Command1->Press();
  EXPECT_EQ(p.state->cal.IsolationMethod, 1);
  EXPECT_FALSE(w.isVisible());
}

// ---------------------------------------------------------------------------

TEST(CalKitWindow, ApplyReadsTheTypedValues) {
  struct Case {
    const char* offset;
    float metres;
  };
  // Offsets are typed in millimetres and stored in metres, so 12.5 gives 0.0125. "abc" reads as 0,
  // and "3.5mm" reads its leading number, 3.5, which gives 0.0035. "1e400" overflows a single, so
  // the earlier 0.002 is kept.
  const Case cases[] = {{"12.5", 0.0125f}, {"abc", 0}, {"3.5mm", 0.0035f}, {"1e400", 0.002f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    ScopedScriptedDialogs d;
    Program p;
    CalKitForm& k = p.forms.calKitForm();
    // Kept when the typed value is no number a single can hold.
    p.state->kit.Kit1Offset = 0.002f;
    // The delay is the offset divided by the speed of light in m/s. Apply is expected to recompute
    // it from whatever offset ends up stored.
    p.state->kit.Kit1OffsetDelay = static_cast<float>(0.002f / 299792458.0);
    k.Text2->SetText(c.offset);
    k.Text1->SetText("Typed kit");
    k.Text3->SetText("Other kit");
    k.Text4->SetText("3.1E-15");
    // Option1 maps to Kit1Male being false, and Option4 to Kit2Male being true, as the checks
    // below show.
    k.Option1->SetValue(true);
    k.Option4->SetValue(true);
    k.Command4->Press();
    const CalKit& kit = p.state->kit;
    EXPECT_EQ(kit.Kit1Offset, c.metres);
    EXPECT_EQ(kit.Kit1OffsetDelay, static_cast<float>(c.metres / 299792458.0));
    EXPECT_EQ(kit.Kit1OpenC0, 3.1e-15);
    EXPECT_FALSE(IsSet(kit.Kit1Male));
    EXPECT_TRUE(IsSet(kit.Kit2Male));
    // Apply also copies both kit names into the calibration window's name boxes.
    EXPECT_EQ(p.forms.calibration().Text4->Text(), "Typed kit");
    EXPECT_EQ(p.forms.calibration().Text5->Text(), "Other kit");
    EXPECT_TRUE(d->log.empty());
  }
}

TEST(CalKitWindow, ApplyFollowsTheDataBoxes) {
  ScopedScriptedDialogs d;
  Program p;
  CalKitForm& k = p.forms.calKitForm();
  CalKit& kit = p.state->kit;
  kit.ThruDataPresent = kTrue;
  // This puts data in the port-1 load table without marking it present, so the test can see that
  // Apply sets the flag from the box.
  kit.LoadStdData1(5, 2) = 0.25f;
  // Check3 is the through-data box and Check1 the port-1 load-data box.
  k.Check3->SetValue(1);
  k.Check1->SetValue(1);
  k.Command4->Press();
  EXPECT_TRUE(IsSet(kit.ThruDataPresent));
  EXPECT_TRUE(IsSet(kit.LoadDataPresent1) && IsSet(kit.LoadDataRead1));
  k.Check3->SetValue(0);
  k.Check1->SetValue(0);
  k.Command4->Press();
  EXPECT_FALSE(IsSet(kit.ThruDataPresent));
  EXPECT_FALSE(IsSet(kit.LoadDataPresent1));
  // Unchecking clears the present flag but leaves the table values untouched.
  EXPECT_EQ(kit.LoadStdData1(5, 2), 0.25f);
  // Apply never sets the through flag.
  k.Check3->SetValue(1);
  k.Command4->Press();
  EXPECT_FALSE(IsSet(kit.ThruDataPresent));
}

TEST(CalKitWindow, APort1KitWithoutThroughDataEndsTheOneKitType) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  p.state->kit.ThruDataPresent = kTrue;
  Calibration& cw = p.forms.calibration();
  // Option7 is the one-kit type. It is accepted only because the kit has through data.
  cw.Option7->SetValue(true);
  ASSERT_TRUE(cw.Option7->Value());
  // The " *" mark stands in for a measured load standard.
  cw.M_Cal->setText("Load *");
  const std::string file = (root.path() / "a.kit").string();
  // A kit file with no load data, a female port, and a record of offset, delay and C0 to C3. It
  // has no through block before EOF.
  Write(file, "\"Kit A\"\r\n#FALSE#\r\n.0025,8.339E-12,2.6E-15,2.9E-25,-1E-35,2.4E-46\r\n#FALSE#\r\nEOF\r\n");
  d->textAnswers = {file};
  CalKitForm& k = p.forms.calKitForm();
  k.Check3->SetValue(1);
  k.Command1->Press();
  // Reading the kit raises only the open dialog and no message.
  EXPECT_TRUE(d->log.size() == 1 && d->log[0].kind == "open") << d->log.size();
  EXPECT_FALSE(IsSet(p.state->kit.ThruDataPresent));
  EXPECT_EQ(k.Check3->Value(), 0);
  // Losing the through data moves the type from Option7 to Option5 and clears the load mark.
  EXPECT_TRUE(cw.Option5->Value());
  EXPECT_EQ(cw.M_Cal->text(), "Load");
  EXPECT_EQ(k.Text1->Text(), "Kit A");
  EXPECT_TRUE(k.Option1->Value());
  // The offset of .0025 m is shown as "2.50" mm.
  EXPECT_EQ(k.Text2->Text(), "2.50");
  EXPECT_EQ(p.state->kit.Kit1OpenC0, 2.6e-15);
  // The calibration window's kit name changes only with Apply.
  EXPECT_EQ(cw.Text4->Text(), "Default");
}

TEST(CalKitWindow, AFailedKitReadKeepsTheKitTheBoxesAndTheOneKitType) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  CalKit& kit = p.state->kit;
  kit.Kit1Name = "Kit in use";
  kit.ThruDataPresent = kTrue;
  kit.LoadDataPresent1 = kit.LoadDataRead1 = kTrue;
  kit.ThruStdData(3, 1) = 9e6f;
  Calibration& cw = p.forms.calibration();
  cw.Option7->SetValue(true);
  ASSERT_TRUE(cw.Option7->Value());
  CalKitForm& k = p.forms.calKitForm();
  k.Check1->SetValue(1);
  k.Check3->SetValue(1);
  ASSERT_EQ(k.Text1->Text(), "Kit in use");
  // A load table whose frequencies stop rising at row 3, then a cut through block.
  std::string text = "\"Bad kit\"\r\n#TRUE#\r\n0,0,1E-15,0,0,0\r\n#TRUE#\r\n";
  for (int r = 1; r <= 101; ++r) text += std::to_string(r == 3 ? 6 : 3 * r) + ",.01,-.002\r\n";
  const std::string file = (root.path() / "bad.kit").string();
  // The through block holds a single row and then ends without EOF.
  Write(file, text + "#TRUE#\r\n3,0,0,1,0,1,0,0,0\r\n");
  d->textAnswers = {file};
  k.Command1->Press();
  // The log has two entries: the open dialog and the message explaining the bad row.
  ASSERT_EQ(d->log.size(), 2u);
  EXPECT_EQ(d->log[1].title, "Check kit data. P1 Load kit");
  EXPECT_NE(d->log[1].text.find("row 3 is not above row 2"), std::string::npos) << d->log[1].text;
  EXPECT_EQ(kit.Kit1Name, "Kit in use");
  EXPECT_TRUE(IsSet(kit.ThruDataPresent));
  EXPECT_TRUE(IsSet(kit.LoadDataPresent1) && IsSet(kit.LoadDataRead1));
  EXPECT_EQ(kit.ThruStdData(3, 1), 9e6f);
  EXPECT_EQ(k.Text1->Text(), "Kit in use");
  EXPECT_EQ(k.Check1->Value(), 1);
  EXPECT_EQ(k.Check3->Value(), 1);
  EXPECT_TRUE(cw.Option7->Value());

  // The editor keeps its kit and boxes likewise.
  NewCalKit& e = p.forms.newCalKit();
  // The editor's working record is edited directly, so the test can see that a failed read leaves
  // it alone.
  e.Kit.Name = "Edited";
  e.Check1->SetValue(1);
  e.EditorLoadDataRead = true;
  d->log.clear();
  d->textAnswers = {file};
  e.Command1->Press();
  ASSERT_EQ(d->log.size(), 2u);
  EXPECT_EQ(d->log[1].title, "Check kit data. P1 Load kit");
  EXPECT_EQ(e.Kit.Name, "Edited");
  EXPECT_EQ(e.Check1->Value(), 1);
  EXPECT_TRUE(e.EditorLoadDataRead);
}

TEST(CalibrationWindow, ApplyCalRefusesTheOneKitTypeOnceItsKitLostTheThrough) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  p.state->kit.ThruDataPresent = kTrue;
  Calibration& cw = p.forms.calibration();
  cw.Option7->SetValue(true);
  ASSERT_TRUE(cw.Option7->Value());
  // Every standard is marked done, so the only reason left for refusing is the missing through.
  cw.LoadDone = cw.ShortDone = cw.OpenDone = cw.ThroughDone = cw.IsolationDone = kTrue;
  cw.M_Cal->setText("Load *");
  // The cal-kit window's Apply with its through box clear drops the through.
  CalKitForm& k = p.forms.calKitForm();
  k.Check3->SetValue(0);
  k.Command4->Press();
  ASSERT_FALSE(IsSet(p.state->kit.ThruDataPresent));
  d->log.clear();
  cw.App_Cal->Press();
  ASSERT_EQ(d->log.size(), 1u);
  EXPECT_EQ(d->log[0].title, "Apply Calibration");
  EXPECT_EQ(d->log[0].text, "Cal kit (Port 1/2) does not have calibrated Thru Standard.");
  EXPECT_EQ(d->log[0].style, MsgStyle::Exclamation);
  EXPECT_FALSE(IsSet(p.state->cal.Cal12TermOn));
  EXPECT_FALSE(IsSet(p.state->cal.CalPresent));
  // The refusal leaves the measured marks in place.
  EXPECT_EQ(cw.M_Cal->text(), "Load *") << "the standards stay for a kit with a through";
  // The refused apply must not create the instrument log file.
  EXPECT_FALSE(std::filesystem::exists(LogPath(p.state->instrument.SerialNumber)));
}

// ---------------------------------------------------------------------------

TEST(KitEditor, FirstOpeningShowsANewKitFromThePort1Values) {
  ScopedScriptedDialogs d;
  Program p;
  p.state->kit.Kit1Offset = 0.0125f;
  NewCalKit& e = p.forms.newCalKit();
  EXPECT_EQ(e.Text1->Text(), "New kit");
  EXPECT_TRUE(e.Option2->Value());
  EXPECT_EQ(e.Text2->Text(), "12.50");
  // The editor starts from the port-1 values: 0.0125 m is shown as "12.50" mm, and C0 is shown as
  // 2.5e-15 in this format.
  EXPECT_EQ(e.Text4->Text(), Format(2.5e-15, "#0.0E+00"));
  EXPECT_EQ(e.Check1->Value(), 0);
  EXPECT_EQ(e.Check2->Value(), 0);
}

TEST(KitEditor, SavingANewKitWithoutDataWritesEveryRecord) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  NewCalKit& e = p.forms.newCalKit();
  // Command4 is pressed first, as in each editor test that saves, before the fields are typed.
  e.Command4->Press();
  e.Text1->SetText("Kit, with comma");
  e.Text2->SetText("12.5");
  e.Text7->SetText("2.4E-46");
  // With Option1 set, the male flag is saved as "#FALSE#".
  e.Option1->SetValue(true);
  const std::string file = (root.path() / "new.kit").string();
  d->textAnswers = {file};
  e.Command2->Press();
  ASSERT_EQ(d->log.size(), 1u);
  EXPECT_EQ(d->log[0].kind, "save");
  const std::vector<std::string> lines = Lines(file);
  // The six lines are the name, the male flag, the record, the load flag, the through flag and
  // EOF.
  ASSERT_EQ(lines.size(), 6u);
  // The name is quoted, so the comma inside it is not read as a field separator.
  EXPECT_EQ(lines[0], "\"Kit, with comma\"");
  EXPECT_EQ(lines[1], "#FALSE#");
  std::vector<double> values;
  std::stringstream rec(lines[2]);
  for (std::string f; std::getline(rec, f, ',');) values.push_back(Val(f));
  ASSERT_EQ(values.size(), 6u);
  EXPECT_FLOAT_EQ(values[0], 0.0125);
  // The second field is the delay: 0.0125 m divided by the speed of light.
  EXPECT_NEAR(values[1], 0.0125 / 299792458, 1e-18);
  EXPECT_EQ(values[5], 0);  // below the smallest single
  EXPECT_EQ(lines[3], "#FALSE#");
  EXPECT_EQ(lines[4], "#FALSE#");
  EXPECT_EQ(lines[5], "EOF");
}

// A typed value that does not fit a single (the file's numbers are singles)
// refuses the save with "Overflow": no file dialog, nothing written, the
// editor's kit unchanged. The largest single still saves.
TEST(KitEditor, AValueBeyondASingleRefusesTheSave) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  NewCalKit& e = p.forms.newCalKit();
  struct Case {
    TextBox* NewCalKit::*box;
    const char* text;
    bool saved;
  };
  // 1E39 is above the largest single (about 3.4E38) and 3.4E38 is below it. In the millimetre box,
  // 1E42 mm is 1E39 m, which overflows, while 1E40 mm is 1E37 m, which fits.
  const Case cases[] = {
      {&NewCalKit::Text4, "1E39", false},   {&NewCalKit::Text5, "-1E39", false},
      {&NewCalKit::Text6, "1E39", false},   {&NewCalKit::Text7, "1E39", false},
      {&NewCalKit::Text2, "1E42", false},  // millimetres: 1E39 m
      {&NewCalKit::Text4, "3.4E38", true},  {&NewCalKit::Text2, "1E40", true},
  };
  const std::string file = (root.path() / "k.kit").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.saved ? " saved" : " refused"));
    e.Command4->Press();
    e.Text1->SetText("K");
    (e.*c.box)->SetText(c.text);
    // A copy of the record taken before the save, so a refused save can be shown to change
    // nothing.
    const KitRecord before = e.Kit;
    // Removing the file makes its existence afterwards show whether this case wrote it.
    std::filesystem::remove(file);
    d->log.clear();
    d->textAnswers = {file};
    e.Command2->Press();
    if (c.saved) {
      ASSERT_EQ(d->log.size(), 1u);
      EXPECT_EQ(d->log[0].kind, "save");
      EXPECT_TRUE(std::filesystem::exists(file));
      continue;
    }
    // The whole log must be this single box. No save dialog may come before it or after it.
    EXPECT_EQ(d->log, (std::vector<RecordedMessage>{
                          {"msgbox", MsgStyle::Exclamation, "Load Cal", "Overflow", MsgButtons::OK}}));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(e.Kit.C0, before.C0);
    EXPECT_EQ(e.Kit.C1, before.C1);
    EXPECT_EQ(e.Kit.C2, before.C2);
    EXPECT_EQ(e.Kit.C3, before.C3);
    EXPECT_EQ(e.Kit.Offset, before.Offset);
  }
}

TEST(KitEditor, SaveAddsTheKitExtensionWhenNoneWasTyped) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  NewCalKit& e = p.forms.newCalKit();
  e.Command4->Press();
  e.Text1->SetText("N/SMA 3.5mm");
  // The answer has no extension, so ".kit" is appended. The name line keeps the slash that the
  // file name lacks.
  d->textAnswers = {(root.path() / "N_SMA 3.5mm").string()};
  e.Command2->Press();
  EXPECT_TRUE(std::filesystem::exists(root.path() / "N_SMA 3.5mm.kit"));
  EXPECT_FALSE(std::filesystem::exists(root.path() / "N_SMA 3.5mm"));
  EXPECT_EQ(Lines((root.path() / "N_SMA 3.5mm.kit").string()).at(0), "\"N/SMA 3.5mm\"");
}

TEST(KitEditor, ACheckedBoxWithoutDataAsksForAFile) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  NewCalKit& e = p.forms.newCalKit();
  e.Check1->SetValue(1);
  const std::string file = (root.path() / "k.kit").string();
  // OK to the question, cancel the data dialog, continue without the data, then the save dialog.
  d->msgAnswers = {MsgResult::OK, MsgResult::Yes};
  d->textAnswers = {std::nullopt, file};
  e.Command2->Press();
  std::vector<std::string> texts;
  for (const RecordedMessage& m : d->log) texts.push_back(m.kind + "|" + m.title + "|" + m.text);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0], "msgbox|Save Kit|Select file holding Match Load data");
  EXPECT_EQ(texts[1].substr(0, 5), "open|");
  EXPECT_EQ(texts[2], "msgbox|Load data|Error reading Load data. Continue?");
  EXPECT_EQ(texts[3].substr(0, 5), "save|");
  // Going on without the data clears the load box and saves the load flag as "#FALSE#".
  EXPECT_EQ(e.Check1->Value(), 0);
  EXPECT_EQ(Lines(file).at(3), "#FALSE#");

  // A kit with load data saved unchanged writes its table without asking.
  std::string kit = "\"L\"\r\n#TRUE#\r\n0,0,1E-15,0,0,0\r\n#TRUE#\r\n";
  // The rows rise strictly, from 3 to 3003 in steps of 30, so the table is accepted.
  for (int r = 0; r < 101; ++r) kit += std::to_string(3 + r * 30) + ",.01,-.002\r\n";
  kit += "#FALSE#\r\nEOF\r\n";
  const std::string in = (root.path() / "l.kit").string();
  Write(in, kit);
  d->log.clear();
  d->msgAnswers.clear();
  d->textAnswers = {in};
  // Command1 reads the kit into the editor. That checks the load box, marks the data as read and
  // shows the advice message after the open dialog.
  e.Command1->Press();
  EXPECT_EQ(e.Check1->Value(), 1);
  EXPECT_TRUE(e.EditorLoadDataRead);
  ASSERT_EQ(d->log.size(), 2u);
  EXPECT_EQ(d->log[1].text,
            "This kit has Load data. If the new kit is to have different data, uncheck and then re-check the load "
            "data box, else leave box unchecked.");
  const std::string out = (root.path() / "out.kit").string();
  d->log.clear();
  d->textAnswers = {out};
  e.Command2->Press();
  ASSERT_EQ(d->log.size(), 1u);
  EXPECT_EQ(d->log[0].kind, "save");
  const std::vector<std::string> lines = Lines(out);
  // The count is four header lines, 101 load rows, the through flag and EOF: 107 in all.
  ASSERT_EQ(lines.size(), 4u + 101u + 2u);
  EXPECT_EQ(lines[3], "#TRUE#");
  EXPECT_EQ(Val(lines[4]), 3);
}

// The through-data box asks for a data file at save time, like the load box:
// Cancel ends the save, a failed import asks whether to go on without the
// data, a read table is written after the through flag.
TEST(KitEditor, AThroughBoxWithoutDataAsksForAFile) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  std::string data;
  // Through rows have nine fields. Their frequencies rise from 3 to 3003.
  for (int r = 0; r < 101; ++r) data += std::to_string(3 + r * 30) + ",0,0,1,0,1,0,0,0\r\n";
  const std::string thru = (root.path() / "thru.dat").string();
  Write(thru, data);
  const std::string ask = "msgbox|Save Kit|Select file holding Thru Standard data";
  const std::string error = "msgbox|Load data|Error reading Thru data. Continue?";
  struct Case {
    const char* name;
    std::vector<MsgResult> answers;
    bool importFile;                 // the data dialog picks the file, else it is cancelled
    std::vector<std::string> shown;  // kind|title|text; dialogs by kind only
    const char* thruFlag;            // nullptr: nothing saved
    int boxAfter;
  };
  const Case cases[] = {
      {"cancel", {MsgResult::Cancel}, false, {ask}, nullptr, 1},
      {"failed import, stop", {MsgResult::OK, MsgResult::No}, false, {ask, "open", error}, nullptr, 0},
      {"failed import, go on", {MsgResult::OK, MsgResult::Yes}, false, {ask, "open", error, "save"}, "#FALSE#", 0},
      {"imported", {MsgResult::OK}, true, {ask, "open", "save"}, "#TRUE#", 1},
  };
  NewCalKit& e = p.forms.newCalKit();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e.Command4->Press();
    e.Check2->SetValue(1);
    const std::string file = (root.path() / (std::string(c.name) + ".kit")).string();
    d->log.clear();
    d->msgAnswers.assign(c.answers.begin(), c.answers.end());
    d->textAnswers.clear();
    // A std::nullopt answer cancels the data dialog, so the import fails. The second text answer
    // always goes to the save dialog.
    if (c.importFile) d->textAnswers.push_back(thru);
    else d->textAnswers.push_back(std::nullopt);
    d->textAnswers.push_back(file);
    e.Command2->Press();
    std::vector<std::string> shown;
    // Message boxes are compared by title and text, and file dialogs by their kind alone.
    for (const RecordedMessage& m : d->log) shown.push_back(m.kind == "msgbox" ? m.kind + "|" + m.title + "|" + m.text : m.kind);
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(e.Check2->Value(), c.boxAfter);
    if (!c.thruFlag) {
      EXPECT_FALSE(std::filesystem::exists(file));
      continue;
    }
    const std::vector<std::string> lines = Lines(file);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3], "#FALSE#");  // no load data
    EXPECT_EQ(lines[4], c.thruFlag);
    // A saved table means five lines before the rows, 101 rows and EOF, 107 in all. Without the
    // table there are six lines.
    EXPECT_EQ(lines.size(), std::string(c.thruFlag) == "#TRUE#" ? 5u + 101u + 1u : 6u);
    if (lines.size() > 6) {
      EXPECT_EQ(Val(lines[5]), 3);
    }
  }
}

// Load P2 Kit fills the port-2 column from the file at once and leaves port 1;
// Cal Kit Editor shows the editor without blocking.
TEST(CalKitWindow, LoadP2KitFillsPort2AndTheEditorOpensModeless) {
  ScopedScriptedDialogs d;
  testing::TempRoot root;
  Program p;
  CalKitForm& k = p.forms.calKitForm();
  const std::string port1Name = k.Text1->Text();
  // "#TRUE#" after the name marks a male port, and the load block holds 101 rising rows.
  std::string text = "\"Kit B\"\r\n#TRUE#\r\n.0125,4.17E-11,1.5E-15,2E-27,0,0\r\n#TRUE#\r\n";
  for (int r = 0; r < 101; ++r) text += std::to_string(3 + r * 30) + ",.01,-.002\r\n";
  const std::string file = (root.path() / "b.kit").string();
  Write(file, text + "#FALSE#\r\nEOF\r\n");
  d->textAnswers = {file};
  // Command5 is Load P2 Kit. It raises only the open dialog and fills the port-2 boxes straight
  // away.
  k.Command5->Press();
  ASSERT_EQ(d->log.size(), 1u);
  EXPECT_EQ(d->log[0].kind, "open");
  const CalKit& kit = p.state->kit;
  EXPECT_EQ(kit.Kit2Name, "Kit B");
  EXPECT_EQ(k.Text3->Text(), "Kit B");
  EXPECT_TRUE(k.Option4->Value());  // male
  EXPECT_EQ(k.Text8->Text(), "12.50");
  EXPECT_EQ(k.Text9->Text(), Format(1.5e-15, "#0.0E+00"));
  // The port-2 load box is checked because the file carries load data.
  EXPECT_EQ(k.Check2->Value(), 1);
  EXPECT_EQ(k.Text1->Text(), port1Name);

  k.ShowModeless();
  // Command2 opens the kit editor.
  k.Command2->Press();
  NewCalKit& e = p.forms.newCalKit();
  EXPECT_TRUE(e.isVisible());
  EXPECT_FALSE(e.isModal());
  // No window may be modal, which shows the editor did not block.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  e.hide();
  k.hide();
}

}  // namespace
}  // namespace qv
