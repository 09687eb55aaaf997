/*
 * Tests the loading and saving of the program's state file: ReadCalFile reads the text of a file
 * into a State and its windows, and WriteCalFile writes the same state back as CRLF-separated
 * lines. Each test builds a Program (a State plus the ProgramForms bound to it) and edits a
 * fixture with WithLine or cuts it with FirstLines. It then loads the result and compares the
 * dialog messages logged by ScopedScriptedDialogs with the values left in the state and the
 * windows. The failure cases are a wrong header, a cut file, a value out of range and a plan the
 * instrument cannot sweep; each leads to one expected message or none, and each decides which of
 * the earlier values stay. The Reload fixture writes one program and reads the result into a
 * second program, to test round trips.
 */
#include "mainwindow/state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>

#include "calibration/cal_kit_form.h"
#include "calibration/calibration_window.h"
#include "graph/graph_windows.h"
#include "limits/limits_set.h"
#include "limits/new_limits_set.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file_commands.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/state_file_fixtures.h"
#include "traces/display_para.h"
#include "traces/enhance_para.h"
#include "traces/tdr_opts.h"

namespace qv {
namespace {

using testing::FirstLines;
using testing::StateFixture;
using testing::WithLine;
namespace line = testing::line;

// Builds the record the scripted dialogs log for a message box with only an OK button; logs are
// compared record for record, so the style, title and text must all match.
RecordedMessage Box(MsgStyle style, const std::string& title, const std::string& text) {
  return {"msgbox", style, title, text, MsgButtons::OK};
}
// The message the tests expect when a load stops in a later stage of the file (reverse terms,
// colours, labels, the new-limits check values), instead of the NotValid box of the earlier
// stages.
const RecordedMessage kStatusDataMessage = Box(MsgStyle::Information, "VNA Initialisation",
                                               "Error reading last status data. Using default settings.");
// The "Load Cal" box with the reason in brackets; NotValid("Overflow") gives the text "Not a Valid
// Cal File (Overflow)".
RecordedMessage NotValid(const std::string& why) {
  return Box(MsgStyle::Exclamation, "Load Cal", "Not a Valid Cal File (" + why + ")");
}

// A State with its windows, as the program has them. No instrument is
// connected: with the sweep marked as running, the averaging options only
// flag their request instead of asking an instrument that never answers.
struct Program {
  Program() {
    testing::EnsureQtApp();
    // The AveragesRequest checks after a load depend on this: with the sweep marked as running,
    // the averaging options only set the request flag.
    state->run.SweepIdle = kFalse;
  }
  // State is declared before forms, so it is built before the windows take a reference to it and
  // is destroyed after them.
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  State& s() { return *state; }
};

// Compares the backup array of every error term with the live terms at points 1 to points (the
// arrays are 1-based) and stops at the first difference. After FillBackup, a true result shows
// that the load copied the loaded terms into the backup.
bool BackupEqualsTerms(const State& s, int points) {
  for (int k = 0; k < ErrorTerms::kCount; ++k)
    for (int i = 1; i <= points; ++i)
      if ((*s.cal.Bak.All(k))[i] != (*s.cal.Terms.All(k))[i]) return false;
  return true;
}

// Sets every backup term array to one marker value, so a later BackupEqualsTerms shows whether the
// load replaced the backup.
void FillBackup(State& s, double v) {
  for (int k = 0; k < ErrorTerms::kCount; ++k) s.cal.Bak.All(k)->Fill(v);
}

class StateFileTest : public ::testing::Test {
 protected:
  // Declared before p, so the scripted dialogs exist before the windows are built and are
  // destroyed after them.
  ScopedScriptedDialogs dialogs;
  Program p;
  // These references are initialised after p, in declaration order, so p already holds its state
  // and forms.
  State& s = p.s();
  Forms& forms = p.forms;
};

TEST_F(StateFileTest, CurrentFileLoadsEveryRecordAndWritesBackByteForByte) {
  // StateFixture gives the file's contents; the same text is passed to ReadCalFile and split for
  // the comparison below.
  const std::string file = StateFixture("current.cal");
  ReadCalFile(forms, file);
  // An empty log means that no stage took its failure path.
  EXPECT_TRUE(dialogs->log.empty());

  // A sample from each part of the layout, at the value the fixture holds there.
  EXPECT_EQ(s.settings.NumPoints, 2);
  EXPECT_EQ(s.settings.FreqMultiplier, 1000);
  EXPECT_EQ(s.settings.FreqStep, 2997000000.0);
  EXPECT_TRUE(IsSet(s.cal.Cal12TermOn));
  EXPECT_TRUE(IsSet(s.cal.ThruCalPresent));  // derived from the flags, not stored
  EXPECT_EQ(s.cal.CalTypeName, "All");
  EXPECT_EQ(s.settings.Port1Level, -10);
  EXPECT_EQ(s.settings.CalAverages, 8);
  EXPECT_EQ(s.settings.RefPlaneLength, 0.0125f);
  EXPECT_EQ(s.settings.S22RefDelay, 2.5e-9);
  EXPECT_EQ(s.display.ChannelLayout, "all");
  EXPECT_EQ(s.display.ActiveChannel, 2);
  EXPECT_EQ(s.settings.TdKaiserOrder, 6);
  EXPECT_EQ(s.kit.Kit1OpenC3, 2.4e-46);
  EXPECT_EQ(s.cal.Terms.EDFRe[1], 1.25);
  // -9/8 - 2/1024 is a sum of powers of two, so the double is exact and EXPECT_EQ can compare it
  // without tolerance.
  EXPECT_EQ(s.meas.MeasS12Im[2], -9.0 / 8 - 2.0 / 1024);
  EXPECT_EQ(s.display.Channels[3].Format, "TD");
  EXPECT_EQ(s.display.Channels[1].LowerLimit[2], -40.25f);
  EXPECT_EQ(s.display.Channels[4].Spare[2], 5.0f);
  EXPECT_TRUE(IsSet(s.display.Markers[2].IsRef));
  EXPECT_EQ(s.display.Markers[2].Point, 2);
  EXPECT_EQ(s.kit.LoadStdData1(101, 1), 1003e6f);  // MHz in the file, Hz in memory
  EXPECT_EQ(s.settings.SystemZ0, 75.0f);
  EXPECT_TRUE(IsSet(s.settings.RenormOn));
  EXPECT_EQ(s.kit.Kit2Name, "Kit, port 2");
  EXPECT_EQ(s.kit.LoadStdData2(2, 2), -2.0f / 256);
  EXPECT_EQ(s.cal.Terms.EXR2Re[2], 20 + 12 + 0.5);
  EXPECT_EQ(s.settings.ColourLimit, 128);
  EXPECT_EQ(s.settings.UserLabels[4], "Label E");
  EXPECT_TRUE(IsSet(s.cal.CalSweepChanged));
  EXPECT_EQ(s.cal.CalNumPoints, 3);
  EXPECT_EQ(s.cal.Bak.EXR2Im[3], -18.0 / 8 - 3.0 / 1024);
  EXPECT_EQ(s.kit.ThruStdData(1, 1), 3e6f);
  EXPECT_EQ(s.meas.ZoMemS22Re[2], 60 + 3 + 0.5);

  // Everything read is written again line for line as it was read,
  // but for the channels' trace values: the redraw that ends a load converts
  // them afresh from the loaded measurement.
  forms.frontend().RedrawGraphs(false);
  // Splits at each CRLF: "a\r\nb\r\n" gives {"a", "b"}, because the loop ends once the position
  // passes the end, while a text without a final CRLF keeps its last piece as a line.
  auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 2) {
      end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  };
  std::vector<std::string> written = split(WriteCalFile(forms)), expected = split(file);
  // Equal counts are asserted first, so that the indexing below stays inside both vectors.
  ASSERT_EQ(written.size(), expected.size());
  // These are 0-based line indices for a 2-point file: the channels start at 34 + 9×2 = 52, and
  // each channel takes 8 + 5×2 = 18 lines.
  constexpr size_t kPoints = 2, kChannelsStart = 34 + 9 * kPoints, kChannelLines = 8 + 5 * kPoints;
  for (size_t ch = 0; ch < 4; ++ch)
    for (size_t j = 0; j < kPoints; ++j) {
      // The trace value of point j sits 8 + 5j lines into its channel block; for channel index 1
      // and point 1 that is 52 + 18 + 8 + 5 = 83.
      const size_t line = kChannelsStart + ch * kChannelLines + 8 + 5 * j;
      written[line] = expected[line] = "(trace value)";
    }
  // Markers 3 and 4 were never placed (point 0): the redraw puts them on the
  // middle point, which the writer then keeps.
  const size_t markersStart = kChannelsStart + 4 * kChannelLines;
  // Indices 2 and 3 are markers 3 and 4.
  for (size_t m : {2, 3}) {
    // Checks that the fixture really holds 0 there before the expectation is changed to the middle
    // point.
    ASSERT_EQ(expected[markersStart + 4 * m + 3], "0");
    expected[markersStart + 4 * m + 3] = "2";
  }
  // Line numbers are reported 1-based.
  for (size_t i = 0; i < written.size(); ++i) EXPECT_EQ(written[i], expected[i]) << "line " << i + 1;
}

TEST_F(StateFileTest, LoadedSettingsAppearInTheWindows) {
  ReadCalFile(forms, StateFixture("current.cal"));
  Form1& f1 = MainForm(forms);
  Calibration& cw = forms.calibration();
  CalKitForm& kit = forms.calKitForm();
  EnhancePara& en = forms.enhancePara();
  DisplayPara& dp = forms.displayPara();
  TDR_Opts& td = forms.tdrOpts();
  LimitsSet& old = forms.limitsSet();
  NewLimitsSet& lim = forms.newLimitsSet();
  LabelGraphics& lab = forms.labelGraphics();

  // Plan boxes in kHz: a start of 3 MHz shows "3000.0".
  EXPECT_EQ(cw.Text1->Text(), "3000.0");
  EXPECT_EQ(cw.Text2->Text(), "3000000.0");
  EXPECT_EQ(cw.Text3->Text(), "2997000.0");
  EXPECT_EQ(cw.PntsCombo->ListIndex(), -1);  // 2 points is no entry of the list
  EXPECT_EQ(cw.LvlCombo->ListIndex(), 10);
  EXPECT_EQ(cw.Text4->Text(), "Port 1 kit");
  EXPECT_EQ(cw.Text5->Text(), "Kit, port 2");

  EXPECT_EQ(kit.Text1->Text(), "Port 1 kit");
  EXPECT_TRUE(kit.Option2->Value());
  EXPECT_EQ(kit.Text2->Text(), "1.50");
  EXPECT_EQ(kit.Text4->Text(), "2.5E-15");
  EXPECT_EQ(kit.Text6->Text(), "-1.0E-35");
  EXPECT_EQ(kit.Check1->Value(), 1);
  EXPECT_EQ(kit.Text3->Text(), "Kit, port 2");
  EXPECT_TRUE(kit.Option3->Value());
  EXPECT_EQ(kit.Text8->Text(), "2.50");
  EXPECT_EQ(kit.Text12->Text(), "1.4E-46");
  EXPECT_EQ(kit.Check2->Value(), 0);  // read but not in use
  EXPECT_EQ(kit.Check3->Value(), 1);

  EXPECT_EQ(en.InputSmoothing->Text(), "5");
  EXPECT_EQ(en.InputAverages->Text(), "4");
  EXPECT_EQ(en.SmoothAper->Text(), "1");
  EXPECT_EQ(en.ListLevel->ListIndex(), 10);
  EXPECT_EQ(en.ListRefPlaneInput->ListIndex(), 1);
  EXPECT_EQ(en.TimeInput->Text(), "12.500");
  EXPECT_EQ(en.Check3->Value(), 1);
  EXPECT_EQ(en.Text1->Text(), " 75");
  EXPECT_EQ(en.Check4->Value(), 0);
  EXPECT_EQ(en.Label4->Caption(), "Ch 2, measuring S21");
  EXPECT_EQ(forms.markersSet().Label2->Caption(), "Ch 2, measuring S21");

  // Smoothing is off after every load; averaging is on with the count wanted.
  EXPECT_TRUE(f1.SmoothOff->Value());
  EXPECT_TRUE(f1.AverOn->Value());
  EXPECT_EQ(s.settings.AveragesWanted, 4);
  EXPECT_TRUE(IsSet(s.run.AveragesRequest));
  EXPECT_TRUE(f1.DisplayData->Value());

  // The display window is left showing channel 4.
  EXPECT_EQ(dp.ActChSel->ListIndex(), 1);
  EXPECT_EQ(dp.ListParameters->ListIndex(), 3);
  EXPECT_EQ(dp.ListGraphType->ListIndex(), 2);
  EXPECT_EQ(dp.ListUnits->ListIndex(), 3);
  EXPECT_EQ(dp.REFinput->Text(), "-2.5");
  EXPECT_EQ(dp.SensInput->Text(), " 10");
  EXPECT_EQ(dp.ListRefPos->ListIndex(), 8);
  EXPECT_TRUE(dp.Option1->Value());

  EXPECT_TRUE(td.Option8->Value());  // "Short"
  EXPECT_TRUE(td.Option3->Value());  // "KaiserB"
  EXPECT_EQ(td.Text4->Text(), "6");

  EXPECT_EQ(old.Text[3]->Text(), "1.7500");
  EXPECT_EQ(old.Text[16]->Text(), "5.0000");
  EXPECT_EQ(old.Check[7]->Value(), 0);
  EXPECT_EQ(old.Check[8]->Value(), 1);
  EXPECT_EQ(old.Check[19]->Value(), 0);
  const int newLimits[] = {lim.Check1->Value(),  lim.Check3->Value(),  lim.Check11->Value(),
                           lim.Check28->Value(), lim.Check37->Value(), lim.Check38->Value()};
  EXPECT_EQ(std::vector<int>(std::begin(newLimits), std::end(newLimits)), (std::vector<int>{1, 0, 0, 1, 1, 0}));

  EXPECT_EQ(lab.Text1->Text(), "Label text");
  EXPECT_EQ(lab.Check1->Value(), 1);
  EXPECT_EQ(lab.Check3->Value(), 1);
  ASSERT_EQ(lab.LabList->ListCount(), 5);
  EXPECT_EQ(lab.LabList->ListIndex(), 0);
  EXPECT_EQ(lab.LabList->List(3), "Label D");

  // A "TD" channel in ns shows format entry 8 and unit entry 1.
  ShowChannelInDisplayPara(forms, 3);
  EXPECT_EQ(dp.ListGraphType->ListIndex(), 8);
  EXPECT_EQ(dp.ListUnits->ListIndex(), 1);
  EXPECT_EQ(dp.REFinput->Text(), " 1.5");
  EXPECT_EQ(dp.SensInput->Text(), " .25");
}

// The display options are restored through their handlers, which check
// that a memory trace exists; smoothing is off after every load.
TEST_F(StateFileTest, DisplayModeGoesThroughTheOptionHandlers) {
  const std::string file = StateFixture("current.cal");
  // 1-based lines of the fixture that WithLine replaces: the memory-valid flag, the display mode
  // and the smoothing flag.
  const int kMemoryValid = 13, kDisplayMode = 14, kSmoothOn = 9;
  struct Case {
    const char* name;
    bool displayDataSelected;  // before the load
    const char* mode;
    const char* memoryValid;
    const char* expectedMode;
    std::vector<RecordedMessage> messages;
  };
  const Case cases[] = {
      {"data and memory kept", true, "Data+", "#TRUE#", "Data+", {}},
      {"memory maths kept", true, "Memory+", "#TRUE#", "Memory+", {}},
      {"memory maths without memory", true, "Memory+", "#FALSE#", "Data",
       {Box(MsgStyle::Exclamation, "Memory Math", "No Data in Memory")}},
      {"selecting Data resets the mode", false, "Data+", "#TRUE#", "Data", {}},
  };
  // Each case has its own Program and dialog log, so no option or message carries over between
  // cases.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScriptedDialogs d;
    Program fresh;
    Form1& f1 = fresh.forms.form1();
    // With memory marked valid, selecting an option before the load raises no message; the log is
    // cleared anyway.
    fresh.s().display.MemoryValid = kTrue;
    (c.displayDataSelected ? f1.DisplayData : f1.MemoryMath)->SetValue(true);
    d->log.clear();
    // String records are quoted in the file, so the mode is written with its quotes.
    std::string edited = WithLine(file, kDisplayMode, std::string("\"") + c.mode + "\"");
    edited = WithLine(edited, kMemoryValid, c.memoryValid);
    // Smoothing is forced on in the file, to show that the load still leaves it off.
    ReadCalFile(fresh.forms, WithLine(edited, kSmoothOn, "#TRUE#"));
    EXPECT_EQ(d->log, c.messages);
    EXPECT_EQ(fresh.s().display.DisplayMode, c.expectedMode);
    EXPECT_TRUE(f1.SmoothOff->Value());
  }
}

TEST_F(StateFileTest, OldestGenerationTakesTheBackupFromTheLoadedTerms) {
  // A marker backup and a set CalSweepChanged, so the checks show that the load replaced the first
  // and cleared the second.
  FillBackup(s, 99);
  s.cal.CalSweepChanged = kTrue;
  ReadCalFile(forms, StateFixture("oldest_generation.cal"));
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_FALSE(IsSet(s.cal.CalSweepChanged));
  EXPECT_EQ(s.cal.CalNumPoints, 2);
  EXPECT_EQ(s.cal.CalStartFreq, 3000000);
  EXPECT_EQ(s.cal.CalStopFreq, 3000000000.0);
  EXPECT_EQ(s.cal.CalFreqStep, 2997000000.0);
  EXPECT_TRUE(BackupEqualsTerms(s, 2));
  EXPECT_EQ(s.settings.UserLabels[4], "Label E");  // the last record of that generation
}

TEST_F(StateFileTest, SecondGenerationHasNoThruData) {
  // The thru data is marked present in both the state and the kit window, to show that a file of
  // this generation clears both.
  s.kit.ThruDataPresent = kTrue;
  forms.calKitForm().Check3->SetValue(1);
  ReadCalFile(forms, StateFixture("second_generation.cal"));
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_FALSE(IsSet(s.kit.ThruDataPresent));
  EXPECT_EQ(forms.calKitForm().Check3->Value(), 0);
  EXPECT_EQ(s.cal.CalNumPoints, 3);
  EXPECT_EQ(s.cal.Bak.EXR2Im[3], -18.0 / 8 - 3.0 / 1024);
}

TEST_F(StateFileTest, TruncatedFilesLoadAsFarAsTheyGo) {
  const std::string file = StateFixture("current.cal");
  struct Case {
    const char* where;
    int lines;
    std::vector<RecordedMessage> messages;
    std::function<void(const State&, Forms&)> check;
  };
  // Each case loads the fixture cut after the given number of lines.
  const Case cases[] = {
      {"empty file", 0, {NotValid("Input past end of file")}, [](const State& s, Forms&) {
         // Nothing is read from an empty file; NumPoints keeps the value it had in the fresh
         // program.
         EXPECT_EQ(s.settings.NumPoints, 0);
       }},
      {"in channel 2 of the display channels", line::kChannel2 + 2, {NotValid("Input past end of file")},
       [](const State& s, Forms&) {
         // What was read before the end stays.
         EXPECT_EQ(s.display.Channels[1].Spare[2], 2.0f);
         // Channel 3's parameter was read before the cut and its format was not, so the format
         // keeps its empty starting value.
         EXPECT_EQ(s.display.Channels[2].Param, "S21");
         EXPECT_EQ(s.display.Channels[2].Format, "");
       }},
      {"in the reverse terms", line::kReverseTerms + 5, {kStatusDataMessage}, [](const State& s, Forms& forms) {
         EXPECT_EQ(forms.limitsSet().Text[1]->Text(), "0.0000");
         EXPECT_EQ(forms.limitsSet().Text[3]->Text(), "0.0000");
         EXPECT_EQ(forms.limitsSet().Check[8]->Value(), 0);
         EXPECT_EQ(s.settings.ColourBackground, Rgb(255, 255, 255));
         EXPECT_TRUE(IsSet(s.settings.PrintDefaultColours));
         EXPECT_EQ(s.kit.Kit2Name, "Kit, port 2");
       }},
      {"in the colours", line::kColours + 3, {kStatusDataMessage}, [](const State& s, Forms& forms) {
         // The limit values read before the cut keep what the file held.
         EXPECT_EQ(forms.limitsSet().Text[3]->Text(), "1.7500");
         EXPECT_EQ(s.settings.ColourDataTrace, Rgb(0, 0, 128));
         EXPECT_TRUE(IsSet(s.settings.PrintDefaultColours));
       }},
      {"in the labels", line::kLabel + 2, {kStatusDataMessage}, [](const State& s, Forms&) {
         // The background colour was read from the file before the cut, and the print-defaults
         // flag is not set.
         EXPECT_EQ(s.settings.ColourBackground, 255);
         EXPECT_FALSE(IsSet(s.settings.PrintDefaultColours));
       }},
      {"after the labels, without EOF", line::kCalSweepChanged - 1, {}, [](const State& s, Forms&) {
         EXPECT_TRUE(BackupEqualsTerms(s, 2));
         EXPECT_EQ(s.cal.CalNumPoints, 2);
       }},
      {"in the term backup", line::kBackup + 20, {}, [](const State& s, Forms&) {
         EXPECT_FALSE(IsSet(s.cal.CalSweepChanged));
         EXPECT_EQ(s.cal.CalNumPoints, 2);
         EXPECT_TRUE(BackupEqualsTerms(s, 2));
       }},
      {"in the thru table", line::kThru + 10, {}, [](const State& s, Forms& forms) {
         // The thru flag and its check box are set once the thru table has begun, even though the
         // table is cut.
         EXPECT_TRUE(IsSet(s.kit.ThruDataPresent));
         EXPECT_EQ(forms.calKitForm().Check3->Value(), 1);
         EXPECT_EQ(s.cal.CalNumPoints, 3);
         EXPECT_EQ(s.kit.ThruStdData(9, 1), 83e6f);
       }},
      {"without the closing EOF", line::kEnd - 1, {}, [](const State& s, Forms&) {
         EXPECT_EQ(s.meas.ZoMemS22Re[2], 60 + 3 + 0.5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScopedScriptedDialogs d;
    Program fresh;
    // A marker backup, so BackupEqualsTerms shows whether the load replaced it.
    FillBackup(fresh.s(), 99);
    ReadCalFile(fresh.forms, FirstLines(file, c.lines));
    EXPECT_EQ(d->log, c.messages);
    c.check(fresh.s(), fresh.forms);
  }
}

TEST_F(StateFileTest, OnlyTheExactHeaderIsAccepted) {
  const std::string file = StateFixture("current.cal");
  // Only an exact header passes: case, a trailing space, a missing quote or another name each
  // fail.
  for (const char* header : {"\"CALFILE02\"", "\"calfile2\"", "\"calfile02 \"", "calfile03", "\"RemoteCalFile02\""}) {
    SCOPED_TRACE(header);
    ScopedScriptedDialogs d;
    Program fresh;
    // A preset point count that the fixture does not hold; it must survive a refused header, to
    // show that nothing was read.
    fresh.s().settings.NumPoints = 101;
    ReadCalFile(fresh.forms, WithLine(file, 1, header));
    EXPECT_EQ(d->log, std::vector<RecordedMessage>{NotValid("invalid header")});
    EXPECT_EQ(fresh.s().settings.NumPoints, 101);
  }
}

// Values the arrays or the windows' lists cannot take are refused in the
// stage that reads them, before they reach the shared state.
TEST_F(StateFileTest, ValuesOutOfRangeTakeTheFailurePathOfTheirStage) {
  const std::string file = StateFixture("current.cal");
  // The plan record after the point count; the cases vary only that first field.
  const std::string plan = ",1000,4,3000000,3000000000,2997000000";
  struct Case {
    int line;
    std::string content;
    std::vector<RecordedMessage> messages;
    std::function<void(const State&, Forms&)> check;
  };
  auto pointsKept = [](const State& s, Forms&) { EXPECT_EQ(s.settings.NumPoints, 101); };
  auto backupFromTerms = [](const State& s, Forms&) {
    EXPECT_EQ(s.cal.CalNumPoints, 2);
    EXPECT_TRUE(BackupEqualsTerms(s, 2));
  };
  const Case cases[] = {
      {line::kPlan, "1025" + plan, {NotValid("Subscript out of range")}, pointsKept},
      {line::kPlan, "1" + plan, {NotValid("Subscript out of range")}, pointsKept},
      {line::kPlan, "0" + plan, {NotValid("Subscript out of range")}, pointsKept},
      {line::kPlan, "40000" + plan, {NotValid("Overflow")}, pointsKept},
      {line::kPlan, "1024.6" + plan, {NotValid("Subscript out of range")}, pointsKept},
      {line::kLevels, "1,13,-10,8,5", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.settings.Port1Level, -3); }},
      {line::kLevels, "-21,13,-10,8,5", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.settings.Port1Level, -3); }},
      {line::kLevels, "NaN,13,-10,8,5", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.settings.Port1Level, -3); }},
      {line::kActive, "0,4", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.display.ActiveChannel, 3); }},
      {line::kActive, "5,4", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.display.ActiveChannel, 3); }},
      {line::kChannel1 + 1, "0,9,10", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.display.Channels[1].RefPos, 7); }},
      {line::kChannel1 + 1, "0,-1,10", {NotValid("Invalid property value")},
       [](const State& s, Forms&) { EXPECT_EQ(s.display.Channels[1].RefPos, 7); }},
      {line::kChannel1 + 1, "0,32768,10", {NotValid("Overflow")},
       [](const State& s, Forms&) { EXPECT_EQ(s.display.Channels[1].RefPos, 7); }},
      // A check box value other than 0, 1 or 2 in stage 2.
      {line::kNewLimits, "3", {kStatusDataMessage},
       [](const State&, Forms& forms) { EXPECT_EQ(forms.limitsSet().Text[3]->Text(), "0.0000"); }},
      {line::kCalPlan, "3000000,1500000000,0,748500000", {}, backupFromTerms},
      {line::kCalPlan, "3000000,1500000000,1025,748500000", {}, backupFromTerms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ScopedScriptedDialogs d;
    Program fresh;
    // Preset values that differ from the fixture, so each check shows whether the stage wrote its
    // value.
    fresh.s().settings.NumPoints = 101;
    fresh.s().settings.Port1Level = -3;
    fresh.s().display.ActiveChannel = 3;
    fresh.s().display.Channels[1].RefPos = 7;
    FillBackup(fresh.s(), 99);
    ReadCalFile(fresh.forms, WithLine(file, c.line, c.content));
    EXPECT_EQ(d->log, c.messages);
    c.check(fresh.s(), fresh.forms);
  }
}

// A calibration is in force after a load only when the file held its terms
// and the plan they belong to; otherwise the status says there is none, also
// where it named the calibration in force before.
TEST_F(StateFileTest, OnlyACalibrationReadWholeIsInForce) {
  const std::string file = StateFixture("current.cal");
  const std::string withoutCalPresent = WithLine(file, 3, "#FALSE#");
  struct Case {
    const char* where;
    std::string bytes;
    bool inForce;
  };
  const Case cases[] = {
      {"the whole file", file, true},
      {"cut in the plan", FirstLines(file, 1) + "2,1000,4,3000000", true},  // the plan in force stays
      {"cut after the flags", FirstLines(file, 7), false},
      {"cut in the reverse terms", FirstLines(file, line::kReverseTerms + 1), false},
      {"cut in the labels", FirstLines(file, line::kLabel + 1), false},
      {"cut in the term backup", FirstLines(file, line::kBackup + 3), true},
      {"a calibrated grid of no points", WithLine(withoutCalPresent, line::kCalPlan, "0,0,0,0"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    ScopedScriptedDialogs d;
    Program fresh;
    // A calibration in force before the load.
    fresh.s().cal.CalPresent = fresh.s().cal.CalS11On = kTrue;
    fresh.s().cal.CalNumPoints = 101;
    Form1& f1 = MainForm(fresh.forms);
    f1.StatusBar1->SetPanel(3, "S11 Cal");
    ReadCalFile(fresh.forms, c.bytes);
    const CalData& cal = fresh.s().cal;
    // The calibration counts as in force when any of the four type flags is set.
    const bool anyType = IsSet(cal.CalS11On) || IsSet(cal.CalS21On) || IsSet(cal.CalS11S21On) || IsSet(cal.Cal12TermOn);
    EXPECT_EQ(anyType, c.inForce);
    if (!c.inForce) {
      EXPECT_FALSE(IsSet(cal.CalPresent));
      EXPECT_EQ(f1.StatusBar1->Panel(3), "UNCAL");
    }
  }
}

// The plan is sent to the instrument after the load: one it cannot sweep
// never gets into the state, not even in part.
TEST_F(StateFileTest, PlansTheInstrumentCannotSweepAreRefusedWhole) {
  const std::string file = StateFixture("current.cal");
  const RecordedMessage refused = NotValid("Frequency plan outside the instrument's range");
  struct Case {
    int line;
    const char* content;
    bool accepted;
  };
  // Both accepted plans reach their stop exactly in one step: 3000000 + 3077000000 = 3080000000,
  // and 3000000 + 100 = 3000100.
  const Case cases[] = {
      {line::kPlan, "2,1000,4,3000000,3080000000,3077000000", true},
      {line::kPlan, "2,1000,4,3000000,3000100,100", true},
      // No step, steps off the 100 Hz grid's least, and stops the steps do
      // not reach: every point query and group delay would go wrong.
      {line::kPlan, "2,1000,4,3080000000,3080000000,0", false},
      {line::kPlan, "2,1000,4,3000000,3000000,0", false},
      {line::kPlan, "2,1000,4,3000000,3000001,1", false},
      {line::kPlan, "2,1000,4,3000000,3000050,50", false},
      {line::kPlan, "2,1000,4,3000000,1500000000,29970000", false},
      {line::kPlan, "2,1000,4,1E308,3000000000,2997000000", false},
      {line::kPlan, "2,1000,4,3000000,3000000000,1E308", false},
      {line::kPlan, "2,1000,4,3000000,1E308,2997000000", false},
      {line::kPlan, "2,1000,4,-3000000,3000000000,2997000000", false},
      {line::kPlan, "2,1000,4,2999999,3000000000,2997000000", false},
      {line::kPlan, "2,1000,4,3000000,3000000000,-1000", false},
      {line::kPlan, "2,1000,4,3000000,3000000000,3090000000", false},  // second point beyond the top
      {line::kPlan, "1024,1000,4,3000000,3000000000,3100000", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    ScopedScriptedDialogs d;
    Program fresh;
    Settings& set = fresh.s().settings;
    // A preset plan that differs from the fixture; a refusal must leave all three values
    // unchanged.
    set.StartFreq = 5e6, set.StopFreq = 105e6, set.FreqStep = 1e6;
    ReadCalFile(fresh.forms, WithLine(file, c.line, c.content));
    if (c.accepted) {
      EXPECT_TRUE(d->log.empty());
      // An accepted plan replaces the preset start.
      EXPECT_NE(set.StartFreq, 5e6);
    } else {
      EXPECT_EQ(d->log, std::vector<RecordedMessage>{refused});
      EXPECT_EQ(set.StartFreq, 5e6);
      EXPECT_EQ(set.StopFreq, 105e6);
      EXPECT_EQ(set.FreqStep, 1e6);
    }
  }

  // The calibration's own plan: refused, the backup comes from the loaded terms.
  for (const char* calPlan : {"1E308,1500000000,2,748500000", "3000000,1500000000,2,1E308",
                              "3000000,-1,2,748500000", "3000000,3000000,2,0", "3000000,3000050,2,50",
                              "3000000,1500000000,2,700000000"}) {
    SCOPED_TRACE(calPlan);
    ScopedScriptedDialogs d;
    Program fresh;
    FillBackup(fresh.s(), 99);
    ReadCalFile(fresh.forms, WithLine(file, line::kCalPlan, calPlan));
    EXPECT_TRUE(d->log.empty());
    EXPECT_EQ(fresh.s().cal.CalNumPoints, 2);
    EXPECT_EQ(fresh.s().cal.CalStartFreq, 3e6);
    EXPECT_TRUE(BackupEqualsTerms(fresh.s(), 2));
  }
}

TEST_F(StateFileTest, AveragesOutsideOneTo255AreClamped) {
  const std::string file = StateFixture("current.cal");
  const struct {
    const char* count;
    int expected;
  } cases[] = {{"0", 1}, {"-7", 1}, {"256", 255}, {"32767", 255}, {"255", 255}, {"1", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    ScopedScriptedDialogs d;
    Program fresh;
    ReadCalFile(fresh.forms,
                WithLine(file, line::kPlan, std::string("2,1000,") + c.count + ",3000000,3000000000,2997000000"));
    EXPECT_TRUE(d->log.empty());
    EXPECT_EQ(fresh.s().settings.NumAverages, c.expected);
    EXPECT_EQ(fresh.s().settings.AveragesWanted, c.expected);
    EXPECT_EQ(fresh.forms.enhancePara().InputAverages->Text(), std::to_string(c.expected));
    // Averaging is switched on only for a count above 1.
    EXPECT_EQ(fresh.forms.form1().AverOn->Value(), c.expected > 1);
  }
}

// Checks the refresh on its own, without a file.
TEST(RefreshAfterLoad, StatusBarAndCalibrationTypeFollowTheLoadedState) {
  struct Case {
    const char* name;
    double step;
    std::function<void(State&)> set;
    const char* panel3;
    const char* panel7;
    std::function<OptionButton*(Calibration&)> selected;  // the option left selected, or none
  };
  const Case cases[] = {
      // Without an applied type the window's first load selects the type named by
      // CalTypeName, "both" by default.
      {"exactly 100 kHz", 100000, [](State&) {}, "UNCAL", "100.0000 kHz", [](Calibration& c) { return c.Option6; }},
      {"above 100 kHz", 100100, [](State&) {}, "UNCAL", "0.1001 MHz", [](Calibration& c) { return c.Option6; }},
      {"the last flag wins", 29970000,
       [](State& s) { s.cal.CalS11On = s.cal.CalS21On = kTrue; }, "S21 Cal", "29.9700 MHz",
       [](Calibration& c) { return c.Option4; }},
      {"made at another level", 29970000,
       [](State& s) {
         s.cal.CalS11On = kTrue;
         s.settings.CalPortLevel = -10;
       },
       "S11 Cal?", "29.9700 MHz", [](Calibration& c) { return c.Option3; }},
      {"plan changed", 29970000,
       [](State& s) {
         s.cal.CalS11S21On = kTrue;
         s.cal.CalSweepChanged = kTrue;
       },
       "S11+S21 Cal?", "29.9700 MHz", [](Calibration& c) { return c.Option6; }},
      {"12 term", 29970000, [](State& s) { s.cal.Cal12TermOn = kTrue; }, "12 Term Cal", "29.9700 MHz",
       [](Calibration& c) { return c.Option5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedScriptedDialogs d;
    Program p;
    // The defaults give the 0 dBm level that panel 4 shows in every case.
    ApplyDefaults(p.s());
    p.s().settings.FreqStep = c.step;
    c.set(p.s());
    RefreshAfterLoad(p.forms);  // no plan loaded: nothing goes to the instrument
    EXPECT_TRUE(d->log.empty());
    PanelStatusBar& bar = *p.forms.form1().StatusBar1;
    EXPECT_EQ(bar.Panel(3), c.panel3);
    EXPECT_EQ(bar.Panel(4), "P1 Level: 0dBm");
    EXPECT_EQ(bar.Panel(7), c.panel7);
    Calibration& cw = p.forms.calibration();
    // Each option must be selected exactly when it is the one the case names.
    for (OptionButton* o : {cw.Option3, cw.Option4, cw.Option5, cw.Option6})
      EXPECT_EQ(o->Value(), c.selected && o == c.selected(cw));
  }
}

// Writes the state of one program and reads it into a fresh one.
class Reload : public ::testing::Test {
 protected:
  // One active channel and a calibration of 101 points give a consistent state to write.
  void SetUp() override {
    ApplyDefaults(from.s());
    from.s().display.ActiveChannel = 1;
    from.s().display.Channels[1].IsActive = kTrue;
    from.s().cal.CalNumPoints = 101;
  }
  // Writes the state of from and loads the text into to; both share the fixture's dialog log.
  void Load() { ReadCalFile(to.forms, WriteCalFile(from.forms)); }
  ScopedScriptedDialogs dialogs;
  Program from, to;
};

TEST_F(Reload, SystemImpedanceIsWholeOhmsFrom10To200) {
  const struct {
    float stored;
    float loaded;
    const char* box;
  } cases[] = {{75, 75, " 75"}, {50, 50, " 50"}, {10, 10, " 10"},  {200, 200, " 200"},
               {9.9f, 50, " 50"}, {200.5f, 50, " 50"}, {75.5f, 50, " 50"},
               {std::numeric_limits<float>::quiet_NaN(), 50, " 50"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    from.s().settings.SystemZ0 = c.stored;
    Load();
    EXPECT_EQ(to.s().settings.SystemZ0, c.loaded);
    EXPECT_EQ(IsSet(to.s().settings.RenormOn), c.loaded != 50);
    EXPECT_EQ(to.forms.enhancePara().Check3->Value(), c.loaded != 50 ? 1 : 0);
    EXPECT_EQ(to.forms.enhancePara().Text1->Text(), c.box);
  }
  EXPECT_TRUE(dialogs->log.empty());
}

TEST_F(Reload, SmoothingApertureIsWorkedOutIn16Bits) {
  const struct {
    int points;
    int percent;
    const char* aperture;  // nullptr: the load stops with an overflow
  } cases[] = {{101, 10, "9"}, {51, 5, "2"}, {101, 0, "1"}, {801, 4, "31"}, {1024, 31, "317"}, {1024, 40, nullptr}};
  for (const auto& c : cases) {
    // Combines both values into one trace label, e.g. 101010 for 101 points at 10%.
    SCOPED_TRACE(c.points * 1000 + c.percent);
    ScopedScriptedDialogs d;
    from.s().settings.NumPoints = static_cast<std::int16_t>(c.points);
    // A plan of any of these counts the instrument can sweep.
    from.s().settings.FreqStep = 1e6;
    // With a 1 MHz step, the stop lies an exact number of steps after the start, so the plan can
    // be swept for every count.
    from.s().settings.StopFreq = from.s().settings.StartFreq + (c.points - 1) * 1e6;
    from.s().settings.SmoothPercent = static_cast<std::int16_t>(c.percent);
    Load();
    if (c.aperture) {
      EXPECT_TRUE(d->log.empty());
      EXPECT_EQ(to.forms.enhancePara().SmoothAper->Text(), c.aperture);
    } else {
      EXPECT_EQ(d->log, std::vector<RecordedMessage>{NotValid("Overflow")});
    }
  }
}

// The writer turns quotes into apostrophes and CR or LF into spaces, so "\r\n" becomes two spaces.
TEST_F(Reload, TextsWithQuotesOrLineEndsCannotBreakTheFile) {
  from.s().kit.Kit1Name = "7mm \"N\" kit\r\nnew line";
  from.s().settings.UserLabels[2] = "say \"hi\"\n";
  from.forms.labelGraphics().Text1->SetText("a \"quoted\" label");
  from.s().kit.Kit2Name = "port 2, \xb5-kit";  // commas and Latin-1 pass unchanged
  const std::string file = WriteCalFile(from.forms);
  EXPECT_NE(file.find("\"7mm 'N' kit  new line\"\r\n"), std::string::npos);
  EXPECT_NE(file.find("\"port 2, \xb5-kit\"\r\n"), std::string::npos);

  ReadCalFile(to.forms, file);
  EXPECT_TRUE(dialogs->log.empty());
  EXPECT_EQ(to.s().kit.Kit1Name, "7mm 'N' kit  new line");
  EXPECT_EQ(to.s().settings.UserLabels[2], "say 'hi' ");
  EXPECT_EQ(to.forms.labelGraphics().Text1->Text(), "a 'quoted' label");
  EXPECT_EQ(to.s().kit.Kit2Name, "port 2, \xb5-kit");
  // The last measurement point is read back, so the altered texts did not shift any later record.
  EXPECT_EQ(to.s().meas.ZoMemS11Re[101], 1e-6);  // the file was read to its end
}

// The writer throws SubscriptError rather than write a point count the arrays cannot hold, for the
// sweep and for the calibration.
TEST_F(Reload, AStateBeyondTheArraysIsNotWritten) {
  from.s().settings.NumPoints = 1025;
  EXPECT_THROW(WriteCalFile(from.forms), SubscriptError);
  from.s().settings.NumPoints = 101;
  from.s().cal.CalNumPoints = 2000;
  EXPECT_THROW(WriteCalFile(from.forms), SubscriptError);
}

// Every stored value, drawn at random at full precision, survives a write
// and a read; reading into a fresh program then writing again gives the
// same bytes, so nothing is dropped, moved or rounded.
TEST_F(Reload, EveryStoredValueSurvivesAtItsPrecision) {
  // A fixed seed, so that a failure can be reproduced.
  std::mt19937_64 rng(20240607);
  // Reads 64 random bits as a double and draws again on NaN or infinity, so subnormals, negative
  // zero and all exponents can occur.
  auto bits = [&] {
    // Any finite double: random sign, exponent and mantissa.
    for (;;) {
      const std::uint64_t u = rng();
      double d;
      std::memcpy(&d, &u, sizeof d);
      if (std::isfinite(d)) return d;
    }
  };
  // A whole mantissa of at most 1e6 in magnitude, scaled by a power of two from -40 to 19; it
  // needs fewer than 24 bits, so the float holds it exactly.
  auto single = [&] {
    const double mantissa = static_cast<double>(rng() % 2000001) - 1e6;
    return static_cast<float>(std::ldexp(mantissa, static_cast<int>(rng() % 60) - 40));
  };
  auto flag = [&] { return ToFlag(rng() % 2); };
  auto int16 = [&] { return static_cast<std::int16_t>(rng()); };
  // Printable ASCII from space to tilde; quotes become 'q' because the writer would turn them into
  // apostrophes and break the byte-for-byte comparison.
  auto text = [&](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += static_cast<char>(' ' + rng() % 95);
    std::replace(t.begin(), t.end(), '"', 'q');
    return t;
  };
  // Fills each array over its own bounds, kLo to kHi.
  auto fill = [&](auto& array, auto gen) {
    for (long i = array.kLo; i <= array.kHi; ++i) array[i] = gen();
  };

  State& s = from.s();
  Settings& set = s.settings;
  set.NumPoints = 1024;
  set.FreqMultiplier = bits();
  set.NumAverages = 77;
  // Any plan the instrument can sweep, every bit of the mantissa used.
  auto within = [&](double lo, double hi) { return lo + static_cast<double>(rng() >> 11) * 0x1p-53 * (hi - lo); };
  set.StartFreq = within(3e6, 1e9), set.FreqStep = within(kPlanMinStep, 2e6);
  // The stop is an exact whole number of steps after the start, so the instrument check accepts
  // the plan.
  set.StopFreq = set.StartFreq + (set.NumPoints - 1) * set.FreqStep;
  s.cal.CalPresent = kTrue, s.cal.CalS11On = flag(), s.cal.CalS21On = flag(), s.cal.CalS11S21On = flag();
  s.cal.Cal12TermOn = flag();
  set.AveragesSent = flag();
  s.cal.CalTypeName = text(5);
  set.RedrawPassFlag = flag();
  s.run.SweepStatusText = text(9);
  s.display.MemoryValid = flag();
  // A fixed "Data" mode, since the memory modes depend on MemoryValid when they are restored.
  s.display.DisplayMode = "Data";
  set.Port1Level = -13.25;
  s.instrument.Level2Target = int16(), set.CalPortLevel = int16(), set.CalAverages = int16();
  set.SmoothPercent = 31;  // 31 x 1024 still fits 16 bits
  set.RefPlaneUnits = "furlong";
  set.RefPlaneLength = single(), set.RefPlaneDelay = single();
  set.S11RefLength = bits(), set.S11RefDelay = bits(), set.S22RefLength = bits(), set.S22RefDelay = bits();
  set.S21RefLength = single(), set.S21RefDelay = single(), set.S12RefLength = single(), set.S12RefDelay = single();
  s.display.ChannelLayout = text(4);
  s.display.ActiveChannel = 3;
  s.run.RedrawEvery = int16();
  s.run.SweepLoaded = flag(), set.DwellOn = flag(), s.display.LimitsEnabled = flag();
  set.TdWindow = text(3), set.TdDcResistance = single(), set.TdDcMode = text(3), set.TdKaiserOrder = int16();
  CalKit& kit = s.kit;
  kit.Kit1Name = text(20), kit.Kit2Name = text(20);
  kit.Kit1Male = flag(), kit.Kit2Male = flag();
  kit.Kit1Offset = single(), kit.Kit1OffsetDelay = single(), kit.Kit2Offset = single(), kit.Kit2OffsetDelay = single();
  for (double* c : {&kit.Kit1OpenC0, &kit.Kit1OpenC1, &kit.Kit1OpenC2, &kit.Kit1OpenC3, &kit.Kit2OpenC0,
                    &kit.Kit2OpenC1, &kit.Kit2OpenC2, &kit.Kit2OpenC3})
    *c = bits();
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    fill(*s.cal.Terms.All(k), bits);
    fill(*s.cal.Bak.All(k), bits);
  }
  for (PointArray* a : {&s.meas.MeasS11Re, &s.meas.MeasS11Im, &s.meas.MeasS21Re, &s.meas.MeasS21Im,
                        &s.meas.MeasS12Re, &s.meas.MeasS12Im, &s.meas.MeasS22Re, &s.meas.MeasS22Im,
                        &s.meas.ZoMemS11Re, &s.meas.ZoMemS11Im, &s.meas.ZoMemS21Re, &s.meas.ZoMemS21Im,
                        &s.meas.ZoMemS12Re, &s.meas.ZoMemS12Im, &s.meas.ZoMemS22Re, &s.meas.ZoMemS22Im})
    fill(*a, bits);
  for (int c = 1; c <= 4; ++c) {
    DisplayChannel& ch = s.display.Channels[c];
    ch.Units = text(2), ch.Param = text(3), ch.Format = text(6), ch.MemParam = text(3);
    // The reference position is drawn from 0 to 8, the values the load accepts.
    ch.RefValue = bits(), ch.ScaleDiv = bits(), ch.RefPos = static_cast<std::int16_t>(rng() % 9);
    ch.IsActive = ToFlag(c == 3), ch.MemoryStored = flag(), ch.LimitsOn = flag();
    for (auto* a : {&ch.TraceVal, &ch.TraceIm, &ch.MemVal, &ch.MemIm}) fill(*a, bits);
    for (auto* a : {&ch.UpperLimit, &ch.LowerLimit, &ch.SmoothVal, &ch.SmoothIm, &ch.Spare}) fill(*a, single);
  }
  for (int m = 1; m <= 4; ++m) s.display.Markers[m] = {flag(), flag(), flag(), int16()};
  s.display.MarkersOn = flag();
  kit.LoadDataRead1 = flag(), kit.LoadDataPresent1 = flag(), kit.LoadDataRead2 = flag(), kit.LoadDataPresent2 = flag();
  for (int r = 1; r <= 101; ++r) {
    for (int c = 1; c <= 3; ++c) kit.LoadStdData1(r, c) = single(), kit.LoadStdData2(r, c) = single();
    for (int c = 1; c <= 9; ++c) kit.ThruStdData(r, c) = single();
  }
  set.SystemZ0 = 150;
  set.RenormInhibit = flag();
  LimitsSet& old = from.forms.limitsSet();
  // The boxes come back as singles shown with 4 decimals: 7 digits survive.
  for (int i = 3; i <= 16; ++i) old.Text[i]->SetText(std::to_string(static_cast<int>(rng() % 1999) - 999) + ".0625");
  NewLimitsSet& lim = from.forms.newLimitsSet();
  for (CheckBox* c : {lim.Check1, lim.Check3, lim.Check11, lim.Check28, lim.Check37, lim.Check38})
    c->SetValue(static_cast<int>(rng() % 3));
  // A load has the limit-line window recompute LimitsEnabled from the limits
  // and these boxes; start from what that gives, as after any earlier load.
  lim.LimitsReLoad();
  for (int i : {7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19}) old.Check[i]->SetValue(static_cast<int>(rng() % 3));
  for (std::int32_t* c : {&set.ColourBackground, &set.ColourGrid, &set.ColourDataTrace, &set.ColourMemoryTrace,
                          &set.ColourText, &set.ColourOutline, &set.ColourLimit})
    *c = static_cast<std::int32_t>(rng());
  LabelGraphics& lab = from.forms.labelGraphics();
  lab.Text1->SetText(text(30));
  for (CheckBox* c : {lab.Check1, lab.Check2, lab.Check3}) c->SetValue(static_cast<int>(rng() % 3));
  for (int i = 0; i <= 4; ++i) set.UserLabels[i] = text(12);
  s.cal.CalSweepChanged = flag();
  // A calibration plan built like the sweep plan, at 801 points.
  s.cal.CalStartFreq = within(3e6, 1e9), s.cal.CalFreqStep = within(kPlanMinStep, 2e6);
  s.cal.CalNumPoints = 801;
  s.cal.CalStopFreq = s.cal.CalStartFreq + (s.cal.CalNumPoints - 1) * s.cal.CalFreqStep;
  kit.ThruDataPresent = flag();
  // Values that tempt a lossy writer: negative zero, the smallest subnormal,
  // thirds, the extremes.
  s.cal.Terms.EDFRe[1] = -0.0;
  s.cal.Terms.EDFIm[1] = std::numeric_limits<double>::denorm_min();
  s.cal.Terms.ERFRe[1] = 1.0 / 3;
  s.cal.Terms.ERFIm[1] = std::numeric_limits<double>::max();
  s.display.Channels[1].Spare[1] = std::numeric_limits<float>::denorm_min();
  s.display.Channels[1].Spare[2] = -std::numeric_limits<float>::max();
  kit.LoadStdData1(1, 1) = std::numeric_limits<float>::max();
  kit.ThruStdData(1, 1) = std::numeric_limits<float>::denorm_min();

  const std::string first = WriteCalFile(from.forms);
  ReadCalFile(to.forms, first);
  EXPECT_TRUE(dialogs->log.empty());
  const std::string second = WriteCalFile(to.forms);
  EXPECT_EQ(first.size(), second.size());
  // Equal bytes show that nothing was dropped, moved or rounded; on a difference, std::mismatch
  // gives the offset of the first differing byte.
  EXPECT_TRUE(first == second) << "first difference at byte "
                               << std::distance(first.begin(), std::mismatch(first.begin(), first.end(),
                                                                             second.begin(), second.end())
                                                                   .first);

  // And value for value, bit for bit, for the arrays.
  const State& t = to.s();
  for (int k = 0; k < ErrorTerms::kCount; ++k) {
    EXPECT_TRUE(*t.cal.Terms.All(k) == *s.cal.Terms.All(k)) << "term " << k;
    // ASSERT stops at the first difference instead of reporting up to 801 points for each term.
    for (int i = 1; i <= 801; ++i) ASSERT_EQ((*t.cal.Bak.All(k))[i], (*s.cal.Bak.All(k))[i]) << k << " " << i;
  }
  // -0.0 compares equal to 0.0, so the sign bit is checked on its own.
  EXPECT_TRUE(std::signbit(t.cal.Terms.EDFRe[1]));
  for (int c = 1; c <= 4; ++c) {
    const DisplayChannel& a = t.display.Channels[c];
    const DisplayChannel& b = s.display.Channels[c];
    // Each channel's arrays are compared over all 1024 points.
    for (int j = 1; j <= 1024; ++j) {
      ASSERT_EQ(a.TraceVal[j], b.TraceVal[j]);
      ASSERT_EQ(a.MemIm[j], b.MemIm[j]);
      ASSERT_EQ(a.LowerLimit[j], b.LowerLimit[j]);
      ASSERT_EQ(a.Spare[j], b.Spare[j]);
    }
  }
  EXPECT_TRUE(t.kit.LoadStdData1 == s.kit.LoadStdData1);
  EXPECT_TRUE(t.kit.LoadStdData2 == s.kit.LoadStdData2);
  EXPECT_TRUE(t.kit.ThruStdData == s.kit.ThruStdData);
  EXPECT_TRUE(t.meas.ZoMemS12Im == s.meas.ZoMemS12Im);
  EXPECT_EQ(t.settings.S11RefDelay, s.settings.S11RefDelay);
  EXPECT_EQ(t.settings.S12RefDelay, s.settings.S12RefDelay);
  EXPECT_EQ(t.kit.Kit2OpenC3, s.kit.Kit2OpenC3);
  EXPECT_EQ(t.settings.ColourOutline, s.settings.ColourOutline);
  EXPECT_TRUE(t.display.Markers == s.display.Markers);
}

}  // namespace
}  // namespace qv
