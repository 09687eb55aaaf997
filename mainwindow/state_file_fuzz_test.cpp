// Thousands of damaged state files: the reader must never crash, hang, throw
// or let a value into the shared state that the arrays and the windows'
// lists cannot take, and what it keeps must go through what a user does next
// without harm: the refresh after a load (the sweep table computed from the
// plan), a new plan with the calibration kept, a sweep and a save. Meant to
// run under AddressSanitizer and UndefinedBehaviorSanitizer as well.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "calibration/calibration_window.h"
#include "graph/markers_window.h"
#include "link/engine.h"
#include "link/point_parsers.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file_commands.h"
#include "mainwindow/state_file.h"
#include "platform/messages.h"
#include "traces/display_para.h"
#include "tests/qt_app.h"
#include "tests/state_file_fixtures.h"

namespace qv {
namespace {

// Field texts that sit on the edges of what the reader converts.
const char* const kTokens[] = {
    "",          "-1",        "0",          "1",          "2",         "3",          "8",      "9",
    "255",       "256",       "1024",       "1025",       "-32768",    "32767",      "32768",  "2147483648",
    "1E308",     "-1E308",    "1E400",      "1E-320",     "NaN",       "Inf",        "-Inf",   "#TRUE#",
    "#FALSE#",   "\"",        "\"EOF\"",    "EOF",        ",",         "\r\n",       "&HFFFF", "&H7FFFFFFF",
    "1D5",       ".",         "-",          "E",          "\"text\"",  "\"calfile02\"", "-20.5", "4.5",
    // Frequencies on and beyond the instrument's edges.
    "3000000",   "2999999",   "3080000000", "3080000001", "1E10",      "-3000000",   "100",    "2.5E-300",
};

// A file to damage, and the lines of its two frequency plans (from 1).
struct Seed {
  std::string file;
  int planLine = testing::line::kPlan;
  int calPlanLine = testing::line::kCalPlan;
};

std::string Mutate(const Seed& seed, std::mt19937& rng) {
  const std::string& base = seed.file;
  std::string f = base;
  auto pos = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !f.empty(); ++e) {
    switch (rng() % 9) {
      case 0:  // one byte changed
        f[pos(f.size())] = static_cast<char>(rng());
        break;
      case 1: {  // a span removed
        const std::size_t at = pos(f.size());
        f.erase(at, 1 + pos(64));
        break;
      }
      case 2: {  // a token put in
        f.insert(pos(f.size() + 1), kTokens[pos(std::size(kTokens))]);
        break;
      }
      case 3: {  // one field replaced by a token
        const std::size_t at = pos(f.size());
        const std::size_t end = f.find_first_of(",\r", at);
        f.replace(at, (end == std::string::npos ? f.size() : end) - at, kTokens[pos(std::size(kTokens))]);
        break;
      }
      case 4: {  // a line repeated
        auto lines = testing::SplitLines(f);
        if (lines.empty()) break;
        const std::size_t l = pos(lines.size());
        lines.insert(lines.begin() + static_cast<long>(l), lines[l]);
        f = testing::JoinLines(lines);
        break;
      }
      case 5: {  // a line dropped
        auto lines = testing::SplitLines(f);
        if (lines.empty()) break;
        lines.erase(lines.begin() + static_cast<long>(pos(lines.size())));
        f = testing::JoinLines(lines);
        break;
      }
      case 6:  // cut short
        f.resize(pos(f.size()));
        break;
      case 8: {  // cut short at a line end, as a write that stopped leaves it
        const std::size_t end = f.find("\r\n", pos(f.size()));
        if (end != std::string::npos) f.resize(end + 2);
        break;
      }
      case 7: {  // one number of a frequency plan (the sweep's or the calibration's) replaced
        auto lines = testing::SplitLines(f);
        const std::size_t l = static_cast<std::size_t>((rng() % 2 ? seed.planLine : seed.calPlanLine) - 1);
        if (l >= lines.size()) break;
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = lines[l].find(',', start)) != std::string::npos; start = comma + 1)
          fields.push_back(lines[l].substr(start, comma - start));
        fields.push_back(lines[l].substr(start));
        fields[pos(fields.size())] = kTokens[pos(std::size(kTokens))];
        lines[l].clear();
        for (std::size_t i = 0; i < fields.size(); ++i) lines[l] += (i ? "," : "") + fields[i];
        f = testing::JoinLines(lines);
        break;
      }
    }
  }
  return f;
}

// What the arrays and lists can take, whatever the file held.
void ExpectUsableState(const State& s) {
  const Settings& set = s.settings;
  ASSERT_GE(set.NumPoints, 2);
  ASSERT_LE(set.NumPoints, kMaxPoints);
  ASSERT_GE(s.display.ActiveChannel, s.display.ChannelLayout.empty() ? 0 : 1);
  ASSERT_LE(s.display.ActiveChannel, 4);
  ASSERT_TRUE(set.Port1Level >= -20 && set.Port1Level <= 0);
  ASSERT_GE(set.NumAverages, 1);
  ASSERT_LE(set.NumAverages, 255);
  ASSERT_TRUE(set.SystemZ0 >= 10 && set.SystemZ0 <= 200);
  ASSERT_TRUE(PlanFitsInstrument(set.StartFreq, set.StopFreq, set.FreqStep, set.NumPoints))
      << set.StartFreq << " " << set.StopFreq << " " << set.FreqStep;
  // A calibration plan of no points stands for no calibration (a program
  // that never calibrated saves it); with a calibration the plan is one the
  // instrument can sweep.
  const CalData& cal = s.cal;
  const bool applied = IsSet(cal.CalS11On) || IsSet(cal.CalS21On) || IsSet(cal.CalS11S21On) || IsSet(cal.Cal12TermOn);
  if (s.cal.CalNumPoints == 0) {
    ASSERT_FALSE(IsSet(s.cal.CalPresent)) << "a calibration on a plan of no points";
    ASSERT_FALSE(applied) << "a calibration in force on a plan of no points";
  } else {
    const CalData& c = s.cal;
    ASSERT_TRUE(PlanFitsInstrument(c.CalStartFreq, c.CalStopFreq, c.CalFreqStep, c.CalNumPoints))
        << c.CalStartFreq << " " << c.CalStopFreq << " " << c.CalFreqStep << " " << c.CalNumPoints;
  }
  for (int c = 1; c <= 4; ++c) {
    ASSERT_GE(s.display.Channels[c].RefPos, 0);
    ASSERT_LE(s.display.Channels[c].RefPos, 8);
  }
}

// What a first start saves: no state file was found ("Last Cal Not Found"),
// so the defaults, no calibration, and a calibration plan of no points.
Seed FirstStartSeed() {
  QTemporaryDir root;  // holds no state file
  const bool hadRoot = qEnvironmentVariableIsSet("QUORVIEW_ROOT");
  const QByteArray keptRoot = qgetenv("QUORVIEW_ROOT");
  qputenv("QUORVIEW_ROOT", root.path().toLocal8Bit());
  auto state = std::make_unique<State>();
  ProgramForms program(*state);
  LoadDefaultCal(program);
  hadRoot ? qputenv("QUORVIEW_ROOT", keptRoot) : qunsetenv("QUORVIEW_ROOT");
  Seed seed{WriteCalFile(program)};
  // The calibration plan is the line after its changed flag, which is the
  // one line that flag changes.
  state->cal.CalSweepChanged = ToFlag(!IsSet(state->cal.CalSweepChanged));
  const std::vector<std::string> lines = testing::SplitLines(seed.file);
  const std::vector<std::string> flagged = testing::SplitLines(WriteCalFile(program));
  for (std::size_t i = 0; i < lines.size() && i < flagged.size(); ++i) {
    if (lines[i] == flagged[i]) continue;
    seed.calPlanLine = static_cast<int>(i) + 2;
    break;
  }
  return seed;
}

// What a user does after a start-up that loaded the file: the graphs and the
// markers window as the load leaves them, then a new plan in the calibration
// window, keeping the calibration when one is in force, and a sweep through
// the parser of the calibration in force (START refuses without one).
// Counts how often each step had something to do, so that a change which
// left the steps nothing to work on shows.
struct StepCounts {
  int kept = 0;    // a calibration kept for the new plan
  int swept = 0;   // a sweep under a calibration
};

void UseLoadedState(Forms& forms, ScriptedDialogs& dialogs, std::mt19937& rng, StepCounts& counts) {
  State& s = forms.state;
  forms.frontend().RedrawGraphs(false);
  RefreshAfterLoad(forms);
  MainForm(forms).Timer1.SetEnabled(false);  // its job would talk to the missing instrument
  MarkersFormLoad(forms);

  // A stop inside or beyond the calibrated span, on the plan shown.
  Calibration& cw = forms.calibration();
  static const char* const kStops[] = {"20", "1000", "3080", "0"};
  cw.Text2->SetText(kStops[rng() % std::size(kStops)]);
  cw.PntsCombo->SetListIndex(static_cast<int>(rng() % 2));  // 51 or 101 points
  dialogs.msgAnswers = {MsgResult::Yes, MsgResult::Yes};
  cw.Command1->Press();
  MainForm(forms).Timer1.SetEnabled(false);
  for (const RecordedMessage& m : dialogs.log) counts.kept += m.text == "Keep existing Cal (interpolate new points)?";
  ExpectUsableState(s);
  if (::testing::Test::HasFatalFailure()) return;

  const CalData& c = s.cal;
  void (*parse)(Engine&, const std::string&) = nullptr;
  int recordSize = 0;
  if (IsSet(c.CalS11On)) {
    parse = ProcessS11Data, recordSize = 12, s.run.PointsDoneS11 = 0;
  } else if (IsSet(c.CalS21On)) {
    parse = ProcessS21Data, recordSize = 12, s.run.PointsDoneS21 = 0;
  } else if (IsSet(c.CalS11S21On)) {
    parse = ProcessS11S21Data, recordSize = 18, s.run.PointsDoneAll = 0;
  } else if (IsSet(c.Cal12TermOn)) {
    parse = ProcessAllData, recordSize = 36, s.run.PointsDoneAll = 0;
  }
  if (parse == nullptr) return;
  // Receiver words of a plausible size, the same at every point.
  std::string stream;
  for (int p = 0; p < s.settings.NumPoints * recordSize; ++p) stream += static_cast<char>(p % 3 == 0 ? 0x10 : 0x40);
  parse(MainForm(forms).engine(), stream);
  ++counts.swept;
  forms.frontend().RedrawGraphs(true);

  // The trace and marker windows on what the sweep drew: the active
  // channel's settings applied again, the markers' searches and position.
  forms.displayPara().ApplyDisplay->Press();
  MarkersSet& markers = forms.markersSet();
  markers.Command3->Press();
  markers.Command4->Press();
  markers.Command2->Press();
}

// The offscreen platform reports every notice window it is asked to raise;
// thousands of loads would bury the test output.
void QuietPlatform(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
  if (msg.startsWith("This plugin does not support")) return;
  qt_message_output(type, context, msg);
}

TEST(StateFileFuzz, DamagedFilesNeverCrashHangOrEscapeTheirBounds) {
  testing::EnsureQtApp();
  const QtMessageHandler previous = qInstallMessageHandler(QuietPlatform);
  ScopedScriptedDialogs dialogs;
  auto state = std::make_unique<State>();
  ProgramForms forms(*state);
  state->run.SweepIdle = kFalse;  // no instrument: the averaging options only flag their request

  // A file whose plan is sent after the load: the refresh computes the
  // sweep table from whatever plan the reader let through.
  const std::string base = testing::WithLine(testing::StateFixture("current.cal"), 25, "#TRUE#");
  ReadCalFile(forms, base);
  ASSERT_TRUE(dialogs->log.empty());
  Form1& f1 = forms.form1();
  // No instrument and no port (number 0 names no device): the plan is
  // computed, then the ready probe fails at once and the table is not sent.
  f1.MSComm1->SetPortNumber(0);
  auto refresh = [&] {
    RefreshAfterLoad(forms);
    f1.Timer1.SetEnabled(false);  // its job would talk to the missing instrument
  };
  refresh();

  // The first start's file reads whole, into no calibration on a plan of no
  // points.
  const Seed firstStart = FirstStartSeed();
  const std::string calPlan =
      testing::SplitLines(firstStart.file).at(static_cast<std::size_t>(firstStart.calPlanLine - 1));
  ASSERT_NE(calPlan.find(",0,"), std::string::npos) << calPlan;
  dialogs->log.clear();
  ReadCalFile(forms, firstStart.file);
  ASSERT_TRUE(dialogs->log.empty()) << dialogs->log.front().text;
  ASSERT_EQ(state->cal.CalNumPoints, 0);
  ASSERT_FALSE(IsSet(state->cal.CalPresent));

  // A plan applied in the calibration window is computed into the sweep
  // table too: the window sends it whenever a port is known.
  state->link.CommPort = 1;
  std::mt19937 rng(8);
  // The user's steps and a save after every load; the saved file read again
  // now and then.
  bool readWithoutCalibrationPlan = false;
  StepCounts counts;
  auto loadAndUse = [&](const std::string& file, int n) {
    ASSERT_NO_THROW(ReadCalFile(forms, file)) << "file " << n;
    readWithoutCalibrationPlan = dialogs->log.empty() && state->cal.CalNumPoints == 0;
    ExpectUsableState(*state);
    if (::testing::Test::HasFatalFailure()) return;
    state->run.SweepLoaded = kTrue;  // a refused file keeps the plan in force: it is sent again
    ASSERT_NO_THROW(UseLoadedState(forms, *dialogs, rng, counts)) << "file " << n;
    if (::testing::Test::HasFatalFailure()) return;
    std::string saved;
    ASSERT_NO_THROW(saved = WriteCalFile(forms)) << "file " << n;
    if (n % 50 == 0) {
      dialogs->log.clear();
      ASSERT_NO_THROW(ReadCalFile(forms, saved));
      EXPECT_TRUE(dialogs->log.empty()) << "file " << n << ": " << dialogs->log.front().text;
      ExpectUsableState(*state);
    }
    dialogs->log.clear();
  };

  // Every file a write that stopped can leave: cut at each line end and in
  // the middle of the line after it.
  const std::vector<std::string> lines = testing::SplitLines(base);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    const std::string whole = testing::FirstLines(base, static_cast<int>(l));
    for (const std::string& cut : {whole, whole + lines[l].substr(0, lines[l].size() / 2)}) {
      loadAndUse(cut, static_cast<int>(l));
      if (::testing::Test::HasFatalFailure()) {
        qInstallMessageHandler(previous);
        FAIL() << "cut after line " << l << " (" << cut.size() << " bytes)";
      }
    }
  }

  constexpr int kFiles = 3000;
  const Seed seeds[] = {{base}, firstStart};
  for (const Seed& seed : seeds) {
    const bool noCalibrationSeed = &seed == &seeds[1];
    ReadCalFile(forms, seed.file);
    ASSERT_TRUE(dialogs->log.empty());
    // Damaged files read whole into no calibration on a plan of no points.
    int noCalibrationFiles = 0;
    for (int n = 0; n < kFiles; ++n) {
      const std::string file = Mutate(seed, rng);
      loadAndUse(file, n);
      noCalibrationFiles += readWithoutCalibrationPlan;
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "file " << n;
        break;
      }
    }
    std::printf("%d of %d damaged files read whole into no calibration on a plan of no points\n",
                noCalibrationFiles, kFiles);
    if (noCalibrationSeed) {
      EXPECT_GT(noCalibrationFiles, kFiles / 20);
    }
  }
  std::printf("a calibration kept for a new plan %d times, a sweep under a calibration %d times\n", counts.kept,
              counts.swept);
  EXPECT_GT(counts.kept, kFiles / 10);
  EXPECT_GT(counts.swept, kFiles / 10);
  qInstallMessageHandler(previous);
}

}  // namespace
}  // namespace qv
