// The P1dB and AM-to-PM windows against the emulator's compressing amplifier:
// the measured compression point and AM-to-PM conversion must be the
// device's, the conversation must be the level sweep, and the result files
// must read back. Last, the instrument faults of the utility windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>

#include <cmath>
#include <complex>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/test_support.h"
#include "link/engine.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/atomic_file.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tests/painted_calls.h"
#include "tests/qt_app.h"
#include "calibration/calibration_window.h"
#include "calibration/prompt_windows.h"
#include "tests/scenario_support.h"
#include "tools/am_to_pm.h"
#include "tools/p1db.h"
#include "tools/tool_windows.h"

namespace qv {
namespace {

using Lines = std::vector<std::string>;
constexpr double kPi = 3.14159265358979323846;

// Amplifier: 20 dB gain, 10 dBm output at 1 dB compression, -2 degrees per dB
// of compression, behind a 20 dB pad that keeps the receiver in range.
constexpr double kGainDb = 20, kP1dBOut = 10, kAmPm = -2, kPadDb = 20;

class PowerTests : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureQtApp();
    Form1& f = forms.form1();
    testing::ConnectAsStartUpDoes(emu, *f.MSComm1, f.engine(), root);
    state->link.CommPort = 1;
    state->run.SweepIdle = kTrue;
    MeasureRxOffset(f.engine());
    Settings& set = state->settings;
    set.NumPoints = 101;
    set.StartFreq = 100e6;
    set.StopFreq = 1100e6;
    set.FreqStep = 10e6;
    set.Port1Level = -7;
    LoadFreqSweep(f.engine());
    ASSERT_TRUE(IsSet(state->run.SweepLoaded));
    // The main calibration's forward leakage and tracking, as the emulator has them.
    ErrorTerms& a = state->cal.Terms;
    for (int p = 0; p < set.NumPoints; ++p) {
      const emu::ErrorTerms t = emu.errorTerms(emu.decodedPoint(p).freqHz);
      a.EXFRe[p + 1] = t.fwd.ex.real(), a.EXFIm[p + 1] = t.fwd.ex.imag();
      a.ETFRe[p + 1] = t.fwd.et.real(), a.ETFIm[p + 1] = t.fwd.et.imag();
    }
    forms.form1().Timer1.SetEnabled(true);
    ASSERT_TRUE(testing::NoMessages(*dialogs));  // the tables and the receiver file were read
    testing::StartTranscript(emu);
  }

  emu::TwoPort Dut() const {
    return emu::devices::cascade({emu::devices::amplifier(kGainDb, kP1dBOut, kAmPm),
                                  emu::devices::attenuator(kPadDb)});
  }

  Lines Messages() {
    Lines out;
    for (const RecordedMessage& m : dialogs->log) out.push_back(std::string(StyleName(m.style)) + "|" + m.title + "|" + m.text);
    return out;
  }
  Lines Transcript() const { return testing::SettledTranscript(emu); }
  int Count(const std::string& name) const {
    int n = 0;
    EXPECT_TRUE(testing::Settle(emu));
    for (const emu::ReceivedCommand& c : emu.transcript()) n += c.name == name;
    return n;
  }
  static Lines SplitCrLf(const std::string& text) {
    Lines out;
    std::size_t at = 0;
    for (std::size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) out.push_back(text.substr(at, e - at));
    EXPECT_EQ(at, text.size());
    return out;
  }

  testing::TempRoot root;
  ScopedScriptedDialogs dialogs;
  emu::Emulator emu;
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(PowerTests, P1dBOfTheAmplifierIsMeasuredAndSaved) {
  P1dBForm& w = forms.p1dbForm();
  w.Text1->SetText("601");
  w.Text3->SetText("20");
  emu.connect(emu::devices::through());
  w.Command5->Press();
  EXPECT_TRUE(w.CalDone());
  EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate*");
  EXPECT_EQ(w.Text1->Text(), "600.0000");  // snapped to the plan point 50
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(Count("YK"), 22);  // 21 levels and the user's level back
  EXPECT_EQ(Count("T"), 1);
  EXPECT_EQ(state->settings.Port1Level, -7);
  EXPECT_TRUE(forms.form1().Timer1.Enabled());

  emu.connect(Dut());
  testing::StartTranscript(emu);
  w.Command1->Press();
  EXPECT_EQ(Messages(), (Lines{"information|P1dB Calibration|Connect through (exclude DUT and IN/OUT attenuators)",
                               "information|P1dB Test|Connect DUT"}));
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(state->settings.Port1Level, -7);
  // The device's own gain (pad added back; the response calibration leaves
  // the amplifier's match uncorrected, worth some tenths of a dB) and its
  // output-referred P1dB.
  EXPECT_NEAR(Val(w.Text6->Text()), kGainDb, 0.3) << w.Text6->Text();
  EXPECT_NEAR(Val(w.Text4->Text()), kP1dBOut, 0.3) << w.Text4->Text();
  EXPECT_EQ(w.Text4->Text().find('?'), std::string::npos);
  // Gain and output-power curves, 21 points each, output power behind the pad restored.
  ASSERT_EQ(w.NTGraph1->Elements().size(), 2u);
  EXPECT_EQ(w.NTGraph1->XMin(), -22);
  EXPECT_EQ(w.NTGraph1->XMax(), 1);
  EXPECT_EQ(w.NTGraph1->Elements()[1].points.size(), 21u);
  testing::ExpectResultGraphDrawn(*w.NTGraph1, "Pin (dBm)", "(dB/dBm)", {"Gain", "Pout"});
  const auto file = root.path() / "p1db.dat";
  dialogs->textAnswers.push_back(file.string());
  w.Command4->Press();
  const Lines lines = SplitCrLf(ReadWholeFile(file).value_or(""));
  const double outAt0 = 20 * std::log10(std::abs(emu.deviceAt(emu.decodedPoint(50).freqHz, 0).s21)) + kPadDb;
  EXPECT_NEAR(w.NTGraph1->Elements()[1].points.back().y(), outAt0, 0.3);

  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "P1dB Test");
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[3], "Test Frequency (MHz)=600.0000");
  EXPECT_EQ(lines[4], "Measured P1dB (dBm)=" + w.Text4->Text());
  EXPECT_EQ(lines[6], "  Pin(dBm)   Gain(dB)    Pout(dBm)");
  // The first row is the -20 dBm level: 20 dB of gain with 0 dBm out.
  std::istringstream row(lines[7]);
  double pin = 0, gain = 0, pout = 0;
  row >> pin >> gain >> pout;
  EXPECT_NEAR(pin, -20, 0.2);
  EXPECT_NEAR(gain, kGainDb, 0.3);
  EXPECT_NEAR(pout, 0, 0.3);
  EXPECT_EQ(lines[7].find_first_not_of(" ", 14), 14u);
}

TEST_F(PowerTests, TestFrequencyIsCheckedAndSnappedBeforeAnythingIsSent) {
  Settings& set = state->settings;
  set.NumPoints = 1024, set.StartFreq = 3e6, set.FreqStep = 3e6, set.StopFreq = 3072e6;
  struct Case {
    const char* entry;
    const char* message;  // the first message
    const char* shown;    // Text1 afterwards
  } cases[] = {
      {"1001", "none|P1dB Test|Cal Not Done. Continue?", "1002.0000"},
      {"3072", "none|P1dB Test|Cal Not Done. Continue?", "3072.0000"},
      {"3072.01", "exclamation|P1dB Test|Max Freq is 3072 MHz", "3072.01"},
      {"1", "exclamation|P1dB Test|Test Frequency Outisde Cal Range", "1"},
  };
  P1dBForm& w = forms.p1dbForm();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::No};
    w.Text1->SetText(c.entry);
    w.Command1->Press();
    EXPECT_EQ(Messages(), Lines{c.message});
    EXPECT_EQ(w.Text1->Text(), c.shown);
    EXPECT_TRUE(forms.form1().Timer1.Enabled());
  }
  // Calibrate names its range refusal after itself.
  dialogs->log.clear();
  w.Command5->Press();
  EXPECT_EQ(Messages(), Lines{"exclamation|P1dB Calibrate|Test Frequency Outisde Cal Range"});
  EXPECT_TRUE(Transcript().empty());
}

// The AM-to-PM window checks its test frequency the same way, in Calibrate
// and in Start (after its calibration question), each under its own title,
// before anything is sent.
TEST_F(PowerTests, AmToPmTestFrequencyIsCheckedBeforeAnythingIsSent) {
  Settings& set = state->settings;
  set.NumPoints = 1024, set.StartFreq = 3e6, set.FreqStep = 3e6, set.StopFreq = 3072e6;
  AMtoPM& w = forms.amToPm();
  const std::string notDone = "none|AM to PM Test|Cal Not Done. Continue?";
  struct Case {
    const char* entry;
    CommandButton* button;
    Lines messages;
  } cases[] = {
      {"3072.01", w.Command1, {notDone, "exclamation|AM to PM Test|Max Freq is 3072 MHz"}},
      {"1", w.Command1, {notDone, "exclamation|AM to PM Test|Test Frequency Outisde Cal Range"}},
      {"3072.01", w.Command5, {"exclamation|AM to PM Calibration|Max Freq is 3072 MHz"}},
      {"1", w.Command5, {"exclamation|AM to PM Calibration|Test Frequency Outisde Cal Range"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.button->text().toStdString());
    dialogs->log.clear();
    dialogs->msgAnswers = {MsgResult::Yes};
    forms.form1().Timer1.SetEnabled(false);
    w.Text1->SetText(c.entry);
    c.button->Press();
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(w.Text1->Text(), c.entry);
    EXPECT_TRUE(forms.form1().Timer1.Enabled());
    EXPECT_FALSE(w.CalDone());
  }
  EXPECT_TRUE(Transcript().empty());
}

// Print puts the picture of the whole window on the page chosen in the
// printer dialog; a cancelled dialog prints nothing, and a printer that
// cannot start its page says so.
TEST_F(PowerTests, PrintPutsTheWindowPictureOnThePage) {
  struct Case {
    const char* name;
    Window* window;
    CommandButton* print;
  } cases[] = {
      {"P1dB", &forms.p1dbForm(), forms.p1dbForm().Command3},
      {"AM to PM", &forms.amToPm(), forms.amToPm().Command3},
  };
  enum class Printer { Cancelled, Chosen, CannotStart };
  const struct {
    const char* name;
    Printer printer;
    Lines messages;
  } outcomes[] = {
      {"cancelled", Printer::Cancelled, {"none||"}},  // the printer dialog, nothing else
      {"chosen", Printer::Chosen, {"none||"}},
      {"cannot start its page", Printer::CannotStart, {"none||", "none||Printer error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.window->ShowModeless();
    for (const auto& o : outcomes) {
      SCOPED_TRACE(o.name);
      // A printer whose output folder does not exist cannot open its page.
      const std::filesystem::path pdf =
          root.path() / (o.printer == Printer::CannotStart ? "gone" : "") / (std::string(c.name) + " " + o.name + ".pdf");
      dialogs->log.clear();
      dialogs->printerAnswers = {o.printer != Printer::Cancelled};
      dialogs->printerSetup = [&](QPrinter& printer) { printer.setOutputFileName(QString::fromStdString(pdf.string())); };
      c.print->Press();
      EXPECT_EQ(Messages(), o.messages);
      EXPECT_EQ(QApplication::overrideCursor(), nullptr);
      const std::optional<std::string> written = ReadWholeFile(pdf);
      EXPECT_EQ(written.has_value(), o.printer == Printer::Chosen);
      if (!written) continue;
      // The page holds one picture as large as the window.
      EXPECT_NE(written->find("/Subtype /Image"), std::string::npos);
      EXPECT_NE(written->find("/Width " + std::to_string(c.window->width())), std::string::npos);
      EXPECT_NE(written->find("/Height " + std::to_string(c.window->height())), std::string::npos);
    }
    c.window->hide();
  }
  dialogs->printerSetup = nullptr;
}

TEST_F(PowerTests, EntriesRoundToTwoDecimalsHalvesToEven) {
  P1dBForm& w = forms.p1dbForm();
  emu.stop();  // the ready probe fails after the entries are taken
  w.Text2->SetText("3.125");
  w.Text3->SetText("3.375");
  w.Text5->SetText("abc");
  dialogs->msgAnswers = {MsgResult::Yes};
  w.Command1->Press();
  EXPECT_EQ(w.Text2->Text(), "3.12");
  EXPECT_EQ(w.Text3->Text(), "3.38");
  EXPECT_EQ(w.Text5->Text(), "0.00");
  EXPECT_EQ(Messages(), (Lines{"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
                               "critical|P1dB Test|No Response"}));
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
}

TEST_F(PowerTests, ALostReplyEndsTheSweepWithTheUsersLevelBack) {
  P1dBForm& w = forms.p1dbForm();
  w.Text1->SetText("600");
  w.Text3->SetText("20");
  emu.connect(Dut());
  emu.addFault(emu::Fault::shortReply("YJ", 6));
  dialogs->msgAnswers = {MsgResult::Yes};
  w.Command1->Press();
  EXPECT_EQ(Messages(), (Lines{"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
                               "critical|P1dB Test|No Response"}));
  EXPECT_EQ(Count("YJ"), 1);
  EXPECT_EQ(Transcript().back(), "YJ");  // nothing after the lost reply
  EXPECT_EQ(state->settings.Port1Level, -7);
  EXPECT_EQ(w.Text4->Text(), "100.00");
  EXPECT_EQ(w.Text6->Text(), "-79.00");
  EXPECT_EQ(w.NTGraph1->Elements()[0].points.size(), 0u);
  EXPECT_TRUE(forms.form1().Timer1.Enabled());

  // A calibration that loses its reply holds none.
  emu.connect(emu::devices::through());
  dialogs->log.clear();
  w.Command5->Press();
  EXPECT_FALSE(w.CalDone());
  EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate");
}

TEST_F(PowerTests, FilesBeforeAnyMeasurementHoldTheStartingValues) {
  P1dBForm& p = forms.p1dbForm();
  Lines lines = SplitCrLf(p.ResultFileText());
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[4], "Measured P1dB (dBm)=0.00");
  for (int i = 7; i < 28; ++i) EXPECT_EQ(lines[i], "0.00          0.00          0.00");
  EXPECT_EQ(p.Text4->Text(), "-99.00");
  EXPECT_EQ(p.Text2->Text(), "0.0");

  // Right after a calibration the AM-to-PM result is the 100 put there before the sweep.
  AMtoPM& a = forms.amToPm();
  EXPECT_EQ(a.Text6->Text(), "-6.00");
  a.Text1->SetText("600");
  emu.connect(emu::devices::through());
  a.Command5->Press();
  ASSERT_TRUE(a.CalDone());
  lines = SplitCrLf(a.ResultFileText());
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[4], "Measured AM to PM (deg/dB)=100.00 at Pin= -6.00 dBm");
}

TEST_F(PowerTests, OverloadIsReportedAndTheMeasurementGoesOn) {
  // Without the pad the amplifier's output drives the test receiver beyond 2.49 V.
  emu.connect(emu::devices::amplifier(kGainDb, kP1dBOut, kAmPm));
  P1dBForm& w = forms.p1dbForm();
  w.Text1->SetText("600");
  dialogs->msgAnswers = {MsgResult::Yes};
  Form1& main = forms.form1();
  ASSERT_FALSE(main.Timer2.Enabled());
  w.Command1->Press();
  EXPECT_EQ(main.StatusBar1->Panel(3), "Port 2 Overload!");
  EXPECT_TRUE(main.Timer2.Enabled());
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(w.Text4->Text().substr(0, 3), "10.");  // still evaluated
}

TEST_F(PowerTests, MissingReceiverTableIsAFileErrorWithoutAResult) {
  std::filesystem::remove(root.program() / "RXCal.dat");
  emu.connect(Dut());
  P1dBForm& p = forms.p1dbForm();
  p.Text1->SetText("600");
  dialogs->msgAnswers = {MsgResult::Yes};
  p.Command1->Press();
  EXPECT_EQ(Messages().back(), "critical|P1dB Test|I/O File Error");
  EXPECT_EQ(p.NTGraph1->Elements()[0].points.size(), 0u);

  AMtoPM& a = forms.amToPm();
  a.Text1->SetText("600");
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes};
  a.Command1->Press();
  EXPECT_EQ(Messages().back(), "critical|AM to PM Test|I/O File Error");
  EXPECT_EQ(a.Text4->Text(), "0.00");
  EXPECT_TRUE(a.NTGraph1->Elements()[0].points.empty());
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
}

TEST_F(PowerTests, AfterAFailedReceiverTableReadP1dBShowsAndSavesOnlyTheStartingValues) {
  P1dBForm& p = forms.p1dbForm();
  p.Text1->SetText("600");
  emu.connect(Dut());
  dialogs->msgAnswers = {MsgResult::Yes};
  p.Command1->Press();
  ASSERT_EQ(Count("YJ"), 21);
  ASSERT_NE(p.Text4->Text(), "100.00");  // a first, complete result

  std::filesystem::remove(root.program() / "RXCal.dat");
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes};
  p.Command1->Press();
  EXPECT_EQ(Messages().back(), "critical|P1dB Test|I/O File Error");
  EXPECT_EQ(p.Text4->Text(), "100.00");
  EXPECT_EQ(p.Text6->Text(), "-99.00");
  const Lines lines = SplitCrLf(p.ResultFileText());
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[4], "Measured P1dB (dBm)=100.00");
  // No level of the unconverted readings is written as a power.
  for (int i = 7; i < 28; ++i) EXPECT_EQ(lines[i], "0.00          0.00          0.00") << i;
}

TEST_F(PowerTests, AfterAFailedReceiverTableReadAmToPmSavesNoLevels) {
  AMtoPM& a = forms.amToPm();
  a.Text1->SetText("600");
  emu.connect(emu::devices::through());
  a.Command5->Press();
  ASSERT_TRUE(a.CalDone());
  emu.connect(Dut());
  a.Command1->Press();
  ASSERT_NE(a.Text4->Text(), "0.00");  // a first, complete result

  std::filesystem::remove(root.program() / "RXCal.dat");
  dialogs->log.clear();
  a.Command1->Press();
  EXPECT_EQ(Messages().back(), "critical|AM to PM Test|I/O File Error");
  EXPECT_TRUE(a.CalDone());  // the through calibration is still held
  const Lines lines = SplitCrLf(a.ResultFileText());
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[4], "Measured AM to PM (deg/dB)=100.00 at Pin= -6.00 dBm");
  for (int i = 7; i < 28; ++i) EXPECT_EQ(lines[i], "0.00          0.00") << i;
}

// The device's phase change per dB of output power over the 2 dB step that
// ends at the input level `pin` (the step the window plots at that level).
double DeviceAmPm(const emu::Emulator& emu, double f, double pin) {
  auto phase = [&](double d) { return std::arg(emu.deviceAt(f, d).s21) * 180 / kPi; };
  auto pout = [&](double d) { return d + 20 * std::log10(std::abs(emu.deviceAt(f, d).s21)); };
  double dPhase = phase(pin) - phase(pin - 2);
  if (dPhase > 180) dPhase -= 360;
  if (dPhase <= -180) dPhase += 360;
  return dPhase / (pout(pin) - pout(pin - 2));
}

TEST_F(PowerTests, AmToPmOfTheAmplifierIsMeasuredAndSaved) {
  AMtoPM& w = forms.amToPm();
  w.Text1->SetText("600");
  w.Text3->SetText("20");
  emu.connect(emu::devices::through());
  w.Command5->Press();
  ASSERT_TRUE(w.CalDone());
  EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate*");
  EXPECT_EQ(Count("YJ"), 21);
  EXPECT_EQ(state->settings.Port1Level, -7);

  emu.connect(Dut());
  const double f = emu.decodedPoint(50).freqHz;
  ASSERT_LT(DeviceAmPm(emu, f, -4), -1);  // the device converts noticeably there
  for (const char* readout : {"-8", "-4", "-12"}) {
    SCOPED_TRACE(readout);
    w.Text6->SetText(readout);
    w.Command1->Press();
    EXPECT_EQ(w.Text4->Text().find('?'), std::string::npos) << w.Text4->Text();
    EXPECT_NEAR(w.AmPmResult(), DeviceAmPm(emu, f, Val(readout)), 0.05);
  }
  EXPECT_EQ(state->settings.Port1Level, -7);
  EXPECT_TRUE(forms.form1().Timer1.Enabled());
  ASSERT_EQ(w.NTGraph1->Elements().size(), 1u);
  EXPECT_EQ(w.NTGraph1->Elements()[0].points.size(), 21u);
  testing::ExpectResultGraphDrawn(*w.NTGraph1, "Pin (dBm)", "(deg/dB)", {});

  const auto file = root.path() / "ampm.dat";
  dialogs->textAnswers.push_back(file.string());
  w.Command2->Press();
  const Lines lines = SplitCrLf(ReadWholeFile(file).value_or(""));
  ASSERT_EQ(lines.size(), 28u);
  EXPECT_EQ(lines[0], "AM-PM Test");
  EXPECT_EQ(lines[2], "\r");
  EXPECT_EQ(lines[3], "Test Frequency (MHz)=600.0000");
  EXPECT_EQ(lines[4], "Measured AM to PM (deg/dB)=" + w.Text4->Text() + " at Pin= -12.00 dBm");
  EXPECT_EQ(lines[6], "  Pin(dBm)   AM to PM (deg/dB)");
  std::istringstream row(lines[7 + 8]);  // k = 12
  double pin = 0, step = 0;
  row >> pin >> step;
  EXPECT_NEAR(pin, -12, 0.2);
  EXPECT_NEAR(step, DeviceAmPm(emu, f, -12), 0.05);

  // Measured at another point than the calibration: flagged, calibration dropped.
  w.Text1->SetText("700");
  dialogs->log.clear();
  dialogs->msgAnswers = {MsgResult::Yes};
  w.Command1->Press();
  EXPECT_EQ(Messages(), (Lines{"none|AM to PM Test|Cal Not at Correct Freq. Continue?",
                               "information|AM to PM Test|Connect DUT"}));
  EXPECT_EQ(w.Text4->Text().substr(w.Text4->Text().size() - 2), " ?");
  EXPECT_FALSE(w.CalDone());
  EXPECT_EQ(w.Command5->text().toStdString(), "Calibrate");
}

// ---------------------------------------------------------------------------
// Instrument faults of the utility windows.

using emu::testing::faultAfter;

// The probe that follows the user's level put back after the 21st reading:
// the third after it (the reading's closing probe and the level command's
// own come first). The level command is not answered, so it is no mark.
void LastProbeLost(emu::Emulator& emu) {
  emu::testing::afterCommand(emu, "YJ", 21, [&emu] { faultAfter(emu, "Q", 2, emu::Fault::noReply("Q", 1)); });
}

// The rows of a results file: what the window holds, without its title,
// date and result lines.
Lines ResultRows(const std::string& text) {
  std::istringstream in(text);
  Lines rows;
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows.size() > 6 ? Lines(rows.begin() + 6, rows.end()) : Lines{};
}

// The gain column of the P1dB rows, k = 20 (first row) down to 0.
std::vector<double> GainColumn(const std::string& text) {
  std::vector<double> gains;
  for (const std::string& row : ResultRows(text)) {
    std::istringstream in(row);
    double pin = 0, gain = 0;
    if (in >> pin >> gain) gains.push_back(gain);
  }
  return gains;
}

// Every instrument fault of a utility window ends in its message, without
// hanging, and stores nothing of the step that failed: a failed through
// calibration keeps the through held before, a failed measurement keeps the
// curves held before, the second sweep of a two-step isolation leaves its
// terms alone.
TEST_F(PowerTests, UtilityWindowsEndEachInstrumentFaultInItsMessageAndStoreNothingOfIt) {
  P1dBForm& p1db = forms.p1dbForm();
  AMtoPM& ampm = forms.amToPm();
  Calibration& cw = forms.calibration();
  const emu::Fault lost = emu::Fault::noReply("YJ", 1);
  // Held before the faults: a P1dB and an AM-to-PM through calibration and
  // a P1dB measurement of a through (0 dB at every level).
  p1db.Text1->SetText("600");
  ampm.Text1->SetText("600");
  emu.connect(emu::devices::through());
  p1db.Command5->Press();
  ampm.Command5->Press();
  p1db.Command1->Press();
  ASSERT_TRUE(p1db.CalDone());
  ASSERT_TRUE(ampm.CalDone());
  ASSERT_EQ(GainColumn(p1db.ResultFileText()).size(), 21u);
  for (double g : GainColumn(p1db.ResultFileText())) ASSERT_NEAR(g, 0, 0.1);

  const std::string connectThrough = "Connect through (exclude DUT and IN/OUT attenuators)";
  std::string before;  // what the window held before the failed step
  std::string shownBefore;  // the result box before it
  std::vector<QPointF> drawnBefore;  // the graph's curve before it
  testing::PendingAction answer;  // a window answered once it is up
  struct Case {
    const char* name;
    std::function<void()> act;
    Lines messages;
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"P1dB Calibrate, no probe answer",
       [&] {
         emu.addFault(emu::Fault::noReply("Q", 1));
         p1db.Command5->Press();
       },
       {"information|P1dB Calibration|" + connectThrough, "critical|P1dB Calibrate|No Response"},
       [&] {
         EXPECT_FALSE(p1db.CalDone());
         EXPECT_EQ(p1db.Command5->text().toStdString(), "Calibrate");
       }},
      {"P1dB Calibrate, a reply lost at the third level, a 6 dB pad in place of the through",
       [&] {
         emu.connect(emu::devices::attenuator(6));
         faultAfter(emu, "YJ", 2, lost);
         p1db.Command5->Press();
       },
       {"information|P1dB Calibration|" + connectThrough, "critical|P1dB Test|No Response"},
       [&] {
         EXPECT_FALSE(p1db.CalDone());
         // Measured with the through held before, a through reads 0 dB at every level.
         emu.connect(emu::devices::through());
         dialogs->msgAnswers = {MsgResult::Yes};
         p1db.Command1->Press();
         for (double g : GainColumn(p1db.ResultFileText())) EXPECT_NEAR(g, 0, 0.1);
       }},
      {"P1dB Start, no probe answer",
       [&] {
         before = p1db.ResultFileText();
         emu.addFault(emu::Fault::noReply("Q", 1));
         dialogs->msgAnswers = {MsgResult::Yes};
         p1db.Command1->Press();
       },
       {"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
        "critical|P1dB Test|No Response"},
       [&] { EXPECT_EQ(ResultRows(p1db.ResultFileText()), ResultRows(before)); }},
      {"P1dB Start, a reply lost at the third level",
       [&] {
         before = p1db.ResultFileText();
         emu.connect(Dut());
         faultAfter(emu, "YJ", 2, lost);
         dialogs->msgAnswers = {MsgResult::Yes};
         p1db.Command1->Press();
       },
       {"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
        "critical|P1dB Test|No Response"},
       [&] {
         EXPECT_EQ(ResultRows(p1db.ResultFileText()), ResultRows(before));
         EXPECT_EQ(p1db.Text4->Text().substr(0, 6), "100.00");  // the starting value
       }},
      {"P1dB Start, the temperature reading lost",
       [&] {
         before = p1db.ResultFileText();
         emu.addFault(emu::Fault::noReply("T", 1));
         dialogs->msgAnswers = {MsgResult::Yes};
         p1db.Command1->Press();
       },
       {"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
        "critical|P1dB Test|No Response"},
       [&] {
         EXPECT_EQ(Transcript().back(), "T");  // no level was touched
         EXPECT_EQ(ResultRows(p1db.ResultFileText()), ResultRows(before));
         EXPECT_EQ(p1db.Text4->Text().substr(0, 6), "100.00");
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"P1dB Start, the probe after the last level unanswered",
       [&] {
         before = p1db.ResultFileText();
         LastProbeLost(emu);
         dialogs->msgAnswers = {MsgResult::Yes};
         p1db.Command1->Press();
       },
       {"none|P1dB Test|Cal Not Done. Continue?", "information|P1dB Test|Connect DUT",
        "critical|P1dB Test|No Response"},
       [&] {
         EXPECT_EQ(Count("YJ"), 21);
         EXPECT_EQ(Transcript().back(), "Q");
         // Readings of a sweep that did not end well are no result.
         EXPECT_EQ(ResultRows(p1db.ResultFileText()), ResultRows(before));
         EXPECT_EQ(p1db.Text4->Text().substr(0, 6), "100.00");
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"P1dB Calibrate, the probe after the last level unanswered",
       [&] {
         LastProbeLost(emu);
         p1db.Command5->Press();
       },
       {"information|P1dB Calibration|" + connectThrough, "critical|P1dB Test|No Response"},
       [&] {
         EXPECT_EQ(Count("YJ"), 21);
         EXPECT_FALSE(p1db.CalDone());
         EXPECT_EQ(p1db.Command5->text().toStdString(), "Calibrate");
       }},
      {"AM-to-PM Start without a calibration, declined",
       [&] {
         ampm.Form_Load();
         ampm.Text1->SetText("600");
         dialogs->msgAnswers = {MsgResult::No};
         ampm.Command1->Press();
       },
       {"none|AM to PM Test|Cal Not Done. Continue?"},
       [&] { EXPECT_TRUE(Transcript().empty()); }},
      {"AM-to-PM Calibrate, a reply lost at the third level",
       [&] {
         before = ampm.ResultFileText();
         emu.connect(Dut());
         faultAfter(emu, "YJ", 2, lost);
         ampm.Command5->Press();
       },
       {"information|AM to PM Test|" + connectThrough, "critical|AM-PM Test|No Response"},
       [&] {
         EXPECT_FALSE(ampm.CalDone());
         EXPECT_EQ(ampm.Command5->text().toStdString(), "Calibrate");
         EXPECT_EQ(ResultRows(ampm.ResultFileText()), ResultRows(before));
       }},
      {"AM-to-PM Start at another point than its calibration, declined",
       [&] {
         emu.connect(emu::devices::through());
         ampm.Text1->SetText("600");
         ampm.Command5->Press();
         ASSERT_TRUE(ampm.CalDone());
         testing::StartTranscript(emu);
         dialogs->log.clear();
         ampm.Text1->SetText("700");
         dialogs->msgAnswers = {MsgResult::No};
         ampm.Command1->Press();
       },
       {"none|AM to PM Test|Cal Not at Correct Freq. Continue?"},
       [&] {
         EXPECT_TRUE(Transcript().empty());
         // Declined, the calibration at the other point is still held.
         EXPECT_TRUE(ampm.CalDone());
         EXPECT_EQ(ampm.Command5->text().toStdString(), "Calibrate*");
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"AM-to-PM Start, no probe answer after Connect DUT",
       [&] {
         before = ampm.ResultFileText();
         ampm.Text1->SetText("600");
         emu.addFault(emu::Fault::noReply("Q", 1));
         ampm.Command1->Press();
       },
       {"information|AM to PM Test|Connect DUT", "critical|AM-PM Test|No Response"},
       [&] {
         EXPECT_EQ(Transcript(), Lines{"Q"});
         EXPECT_EQ(ResultRows(ampm.ResultFileText()), ResultRows(before));
         EXPECT_TRUE(ampm.CalDone());
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"AM-to-PM Start, a reply lost at the third level",
       [&] {
         before = ampm.ResultFileText();
         shownBefore = ampm.Text4->Text();
         drawnBefore = ampm.NTGraph1->Elements()[0].points;
         emu.connect(Dut());
         faultAfter(emu, "YJ", 2, lost);
         ampm.Command1->Press();
       },
       {"information|AM to PM Test|Connect DUT", "critical|AM-PM Test|No Response"},
       [&] {
         EXPECT_EQ(Count("YJ"), 3);
         // Nothing of the sweep is evaluated: the curves, the result box and
         // the graph stay as they were, and so does the calibration.
         EXPECT_EQ(ResultRows(ampm.ResultFileText()), ResultRows(before));
         EXPECT_EQ(ampm.Text4->Text(), shownBefore);
         ASSERT_EQ(ampm.NTGraph1->Elements().size(), 1u);
         EXPECT_EQ(ampm.NTGraph1->Elements()[0].points, drawnBefore);
         EXPECT_TRUE(ampm.CalDone());
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"AM-to-PM Calibrate, no probe answer after Connect through",
       [&] {
         emu.addFault(emu::Fault::noReply("Q", 1));
         ampm.Command5->Press();
       },
       {"information|AM to PM Test|" + connectThrough, "critical|AM-PM Test|No Response"},
       [&] {
         EXPECT_EQ(Transcript(), Lines{"Q"});
         EXPECT_EQ(ampm.Command5->text().toStdString(), "Calibrate");
         EXPECT_TRUE(forms.form1().Timer1.Enabled());
       }},
      {"diagnostics, the first lock reading lost",
       [&] {
         emu.disconnectAll();
         emu.addFault(emu::Fault::noReply("Y9", 1));
         forms.diagnosticsTests().Command1->Press();
       },
       {"critical|Synth Test|No Response", "information|Diagnostics|Connect Port1 to Port2 with Low Loss Cable",
        "information|Diagnostics|Remove Connection from Port1 to Port2"},
       [&] {
         DiagnosticsTests& d = forms.diagnosticsTests();
         EXPECT_EQ(d.Text1->Text(), "Lock Failure");
         EXPECT_EQ(emu.state().numPoints, state->settings.NumPoints);
         EXPECT_NEAR(emu.decodedPoint(0).freqHz, state->settings.StartFreq, 1);
         d.Command2->Press();
       }},
      {"EEPROM backup, a block that never comes",
       [&] {
         dialogs->msgAnswers = {MsgResult::Yes};
         dialogs->textAnswers = {(root.path() / "unit.bak").string()};
         forms.eepromBk().ShowModeless();
         faultAfter(emu, "P", 100, emu::Fault::noReply("P", 1));
         forms.eepromBk().Command1->Press();
       },
       {"none|Quorview2|This will create a copy of EEPROM data to your hard disk. Continue?",
        "none||All Files (*.*)|*.*|bak_files(*.bak)|*.bak|", "critical|Eeprom Backup|Link Error. Re-start Program."},
       [&] {
         EXPECT_FALSE(std::filesystem::exists(root.path() / "unit.bak"));
         forms.eepromBk().hide();
       }},
      {"two-step isolation, the second sweep lost",
       [&] {
         cw.Option5->SetValue(true);
         for (int k = 1; k <= state->settings.NumPoints; ++k) state->cal.Terms.EXF2Re[k] = 9;
         answer = testing::ActWhen(
             [] { return dynamic_cast<IsoMethod*>(QApplication::activeModalWidget()) != nullptr; },
             [] { static_cast<IsoMethod*>(QApplication::activeModalWidget())->Command2->Press(); });
         faultAfter(emu, "A", 1, emu::Fault::noReply("A", 1));
         cw.Iso_Cal->Press();
       },
       {"information|Iso Cal|DUT on Port 1, Matched load on Port 2 ",
        "information|Iso Cal|Matched load on Port 1, DUT on Port 2 ", "critical|Iso Cal|No Response"},
       [&] {
         EXPECT_EQ(state->cal.IsolationMethod, 2);
         for (int k : {1, 51, 101}) EXPECT_EQ(state->cal.Terms.EXF2Re[k], 9) << k;
         EXPECT_NE(cw.Iso_Cal->text().toStdString().back(), '*');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StartTranscript(emu);
    emu.clearFaults();
    dialogs->log.clear();
    dialogs->msgAnswers.clear();
    c.act();
    emu.setCommandObserver({});
    EXPECT_EQ(Messages(), c.messages);
    EXPECT_EQ(state->settings.Port1Level, -7);
    dialogs->log.clear();
    c.check();
  }
}

}  // namespace
}  // namespace qv
