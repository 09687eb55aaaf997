// Thousands of damaged state files: the reader must never crash, hang, throw
// or let a value into the shared state that the arrays and the windows'
// lists cannot take, and what it keeps must go through the refresh after a
// load (the sweep table computed from the plan) without harm. Meant to run
// under AddressSanitizer and UndefinedBehaviorSanitizer as well.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/state_file_commands.h"
#include "mainwindow/state_file.h"
#include "platform/messages.h"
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
    switch (rng() % 8) {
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
  if (s.cal.CalNumPoints == 0) {
    ASSERT_FALSE(IsSet(s.cal.CalPresent)) << "a calibration on a plan of no points";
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

  std::mt19937 rng(8);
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
      ASSERT_NO_THROW(ReadCalFile(forms, file)) << "file " << n;
      ExpectUsableState(*state);
      if (dialogs->log.empty() && state->cal.CalNumPoints == 0) ++noCalibrationFiles;
      state->run.SweepLoaded = kTrue;  // a refused file keeps the plan in force: it is sent again
      ASSERT_NO_THROW(refresh()) << "file " << n;
      if (::testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "file " << n;
        break;
      }
      // Whatever was loaded can be saved, and the saved file read again.
      if (n % 50 == 0) {
        std::string saved;
        ASSERT_NO_THROW(saved = WriteCalFile(forms)) << "file " << n;
        ASSERT_NO_THROW(ReadCalFile(forms, saved));
        ExpectUsableState(*state);
      }
      dialogs->log.clear();
    }
    std::printf("%d of %d damaged files read whole into no calibration on a plan of no points\n",
                noCalibrationFiles, kFiles);
    if (noCalibrationSeed) {
      EXPECT_GT(noCalibrationFiles, kFiles / 20);
    }
  }
  qInstallMessageHandler(previous);
}

}  // namespace
}  // namespace qv
