// Every file, log line and label that carries the date and time writes the
// same date form and the same time form, and never a time-zone name.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graph/colour_windows.h"
#include "link/instrument_log.h"
#include "link/state.h"
#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
#include "platform/date_time.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "tests/scenario_support.h"
#include "tools/am_to_pm.h"
#include "tools/p1db.h"
#include "traces/save_meas.h"

namespace qv {
namespace {

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

class DateForms : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    Settings& set = state->settings;
    set.NumPoints = 3;
    set.StartFreq = 3e6;
    set.FreqStep = 1e6;
    set.StopFreq = 5e6;
    set.SystemZ0 = 50;
  }
  // What a writer gave must be its layout of today's date and the clock's
  // time, read just before and just after it wrote.
  void ExpectNow(const std::string& what, const std::string& given,
                 const std::function<std::string(const std::string&, const std::string&)>& layout) {
    for (const auto& d : {before_.first, after_.first})
      for (const auto& t : {before_.second, after_.second})
        if (given == layout(d, t)) return;
    ADD_FAILURE() << what << ": \"" << given << "\" is not \"" << layout(after_.first, after_.second) << "\"";
  }
  void Before() { before_ = {TodayText(), NowTimeText()}; }
  void After() { after_ = {TodayText(), NowTimeText()}; }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
  std::pair<std::string, std::string> before_, after_;
};

TEST_F(DateForms, FilesLogAndLabelsShareOneDateAndTimeForm) {
  // The result files: the date, then the time from the next 14-column zone.
  auto zoned = [](const std::string& d, const std::string& t) {
    return PrintLine().Text(d).Zone().Text(t).str();
  };
  for (const char* window : {"P1dB", "AM to PM"}) {
    Before();
    const std::string text =
        std::string(window) == "P1dB" ? forms.p1dbForm().ResultFileText() : forms.amToPm().ResultFileText();
    After();
    const std::size_t start = text.find("\r\n") + 2;
    ExpectNow(window, text.substr(start, text.find("\r\n", start) - start), zoned);
  }

  // The log's entries carry the same tail.
  Before();
  const std::string logTail = LogLine("", "", "", LogDate(), LogTime());
  After();
  ExpectNow("log", logTail,
            [&](const std::string& d, const std::string& t) { return LogLine("", "", "", d, t); });

  // The Touchstone export's comment line.
  SaveMeas& w = forms.saveMeas();
  const auto file = root.path() / "dated.s1p";
  dialogs->textAnswers.push_back(file.string());
  w.Tcomment->setEditText("Dated");
  Before();
  w.Command1->Press();
  After();
  ExpectNow("Touchstone", FirstLine(ReadWholeFile(file).value_or("")),
            [](const std::string& d, const std::string& t) { return "! Dated  " + d + "  " + t; });

  // A graph label with the date.
  LabelGraphics& label = forms.labelGraphics();
  label.LabList->setEditText("Amp");
  label.Check1->SetValue(1);
  Before();
  label.Command1->Press();
  After();
  ExpectNow("label", label.Text1->Text(),
            [](const std::string& d, const std::string&) { return "Amp  (" + d + ")"; });
}

}  // namespace
}  // namespace qv
