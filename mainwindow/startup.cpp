// Start-up, re-start and shutdown of the program.
#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>
#include <algorithm>
#include <functional>

#include "forms/notices.h"
#include "link/instrument_log.h"
#include "link/instrument_reads.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "mainwindow/defaults.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "mainwindow/instrument_tables.h"
#include "mainwindow/state_file_commands.h"
#include "platform/data_folder.h"
#include "platform/window_placement.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"

namespace qv {

void Form1::Form_Load() {
  State& s = forms_.state;
  awaitingInstrument_ = false;
  ScaleFormToScreen();
  SetDefaults();

  std::int16_t& port = s.link.CommPort;
  for (;;) {
    QApplication::processEvents();
    link_.OpenComPort(port);
    if (port >= 1) break;
    if (MsgBox("No instrument detected. Check instrument connection and power. If using a USB adaptor ensure "
               "a valid COM port has been assigned (1 to 16)",
               MsgButtons::RetryCancel, MsgStyle::None, "Quorlink") != MsgResult::Retry)
      break;
  }
  if (port < 1) {
    StatusBar1->SetPanel(2, "No Instrument!");
    keepStateFile_ = true;
    return;
  }

  if (MSComm1->IsOpen()) MSComm1->Close();
  MSComm1->SetPortNumber(port);
  MSComm1->SetSettings(kLineSettings);
  MSComm1->SetRtsHandshake(true);
  MSComm1->SetBufferSizes(32512, 20000);
  StatusBar1->SetPanel(2, Str(port) + ", 115.2 Kb/s");

  show();
  EEPROMdata& notice = forms_.eepromData();
  notice.ShowModeless();
  QApplication::processEvents();
  ResetFolderReport();
  ReadInstrumentCalData(
      engine_, ProgramFolder() / "RXCal.dat", [&notice](int v) { notice.ProgressBar1->SetValue(v); },
      [] { EnsureProgramFolder(); });
  notice.hide();

  Timer1_Timer();
  Timer1.SetInterval(10000);
  Timer1.SetEnabled(true);
  Timer2.SetInterval(5000);
  Timer2.SetEnabled(false);
  Timer3.SetInterval(2000);
  Timer3.SetEnabled(false);

  if (!StartWithInstrument()) {
    MsgBox("Instrument Failed to Respond", MsgButtons::OK, MsgStyle::Critical, "VNA Initialisation");
    StatusBar1->SetPanel(2, "No Instrument!");
    port = 0;
    keepStateFile_ = true;
    // The periodic job goes on and finishes the start-up once the
    // instrument answers.
    awaitingInstrument_ = true;
  }
}

bool Form1::StartWithInstrument() {
  State& s = forms_.state;
  ReadSerialNumber(s.instrument.SerialNumber);
  ReadFirmwareVersion(s.instrument.FirmwareVersion);
  if (s.instrument.SerialNumber == 0) return false;
  StatusBar1->SetPanel(1, "SN." + Str(s.instrument.SerialNumber));
  AppendLog(s.instrument.SerialNumber,
            " \r\n" + LogLine("System Started: ", StatusBar1->Panel(5), "  ", LogDate(), LogTime()));
  AverOff->SetValue(true);
  s.run.SweepStatusText = "Sweep Off";
  StatusBar1->SetPanel(6, s.run.SweepStatusText);
  s.settings.RedrawPassFlag = kFalse;
  s.cal.CalPresent = s.cal.CalS11On = s.cal.CalS21On = s.cal.CalS11S21On = s.cal.Cal12TermOn = kFalse;
  LoadDefaultCal(forms_);
  keepStateFile_ = false;
  MarkersFormLoad(forms_);
  return true;
}

void Form1::InstrumentAnswered() {
  // Cleared first: the rest of the start-up lets events run, the periodic
  // job's among them.
  awaitingInstrument_ = false;
  if (!StartWithInstrument()) {
    // Still no serial number: asked again at the next run of the job, without
    // a box each time.
    awaitingInstrument_ = true;
    return;
  }
  State& s = forms_.state;
  s.link.CommPort = static_cast<std::int16_t>(MSComm1->PortNumber());
  StatusBar1->SetPanel(2, Str(s.link.CommPort) + ", 115.2 Kb/s");
}

void Form1::ScaleFormToScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  ScaleFormToScreenSize(screen ? screen->size() : QSize(1024, 768));
}

void Form1::ScaleFormToScreenSize(QSize px) {
  // The window was designed for 1024 x 768 pixels.
  float ky = static_cast<float>(px.height()) / 768.0f;
  float kx = static_cast<float>(px.width()) / 1024.0f;
  forms_.state.settings.ScreenScaleY = ky;
  forms_.state.settings.ScreenScaleX = kx;
  if (ky < 1.0f) ky = 1.0f;
  if (kx < 1.0f) kx = 1.0f;
  // From the design sizes, not the current ones, so that a re-start on the
  // same screen leaves every control as it was.
  ApplyScale(kx, ky);
}

void Form1::SetDefaults() {
  ApplyDefaults(forms_.state);
  SmoothOff->SetValue(true);
  DisplayData->SetValue(true);
  PicGraph->SetBackColor(QColor(255, 255, 255));
  ShowCalKitValues(forms_);
  QApplication::processEvents();
}

void Form1::ReadSerialNumber(std::int16_t& serial) {
  // Four digits; a reply the link did not believe, or of another form, is a
  // confused line and reads as no answer.
  serial = qv::ReadSerialNumber(LinkExchange(link_), false, forms_.state.link.holds);
}

void Form1::ReadFirmwareVersion(std::string& version) {
  link_.CheckReady();
  if (link_.NoResponse()) {
    version = "0.0";
    return;
  }
  link_.SendString("V");
  const std::string reply = link_.ReadReply(3, 100);
  // Digit, point, digit. Anything else counts as no answer: the version
  // decides whether a sweep may be aborted.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const bool form = reply.size() == 3 && digit(reply[0]) && reply[1] == '.' && digit(reply[2]);
  version = !link_.NoResponse() && form ? reply : "0.0";
}

void Form1::RestoreInstrumentSettings() {
  State& s = forms_.state;
  // The caller keeps the periodic job as it had it (the settings commands
  // switch it on), and a change of averaging left for the sweep loop stays
  // for it.
  const bool timer1 = Timer1.Enabled();
  const Flag averagesRequest = s.run.AveragesRequest;
  // The instrument holds nothing it was sent (the re-link forgot it all), so
  // the offset measurement writes its 20 MHz record again and starts the
  // offset history afresh: offsets kept from before may be another
  // instrument's.
  const std::function<void()> steps[] = {
      [this] { LoadFreqSweep(engine_); },
      [this] { SetAverages(engine_); },
      [this] { SetDwellTime(engine_); },
      [this] { MeasureRxOffset(engine_); },  // restores the receiver mode too
  };
  for (const auto& step : steps) {
    step();
    // An instrument that stopped answering is told nothing more: one box
    // for it, not one for every setting.
    if (link_.NoResponse()) break;
  }
  s.run.AveragesRequest = averagesRequest;
  Timer1.SetEnabled(timer1);
}

void Form1::SendPlan() {
  // A re-link that runs first sends the plan itself, once.
  LoadFreqSweep(engine_);
}

void Form1::Exit_Click() {
  State& s = forms_.state;
  Timer1.SetEnabled(false);
  if (MsgBox("Close Program and Exit?", MsgButtons::YesNo, MsgStyle::None, "Quorlink Exit") != MsgResult::Yes) {
    Timer1.SetEnabled(true);
    return;
  }
  s.run.SweepOn = kFalse;
  s.run.ExitRequested = kTrue;
  forms_.updating().hide();
  // On the screen before the shutdown blocks the program, in place of the question.
  forms_.shuttingDown().ShowNow();
  if (IsSet(s.run.SweepIdle)) ShutDown();
}

void Form1::ShutDown() {
  State& s = forms_.state;
  s.run.SweepStatusText = "Sweep Off";
  // Only a session that loaded the saved state (or started from the defaults
  // because there was none) writes it back. One whose start-up ended before
  // that holds the defaults with no graphs set up: written, they would
  // replace the last session's calibration, plan and display, and a first
  // start would come up with no graphs. Save Cal keeps such a session's changes.
  if (!keepStateFile_ && !SaveDefaultCal(forms_)) {
    // The previous file is still whole; say so rather than lose the calibration silently.
    MsgBox("The settings and calibration could not be saved to " + (ProgramFolder() / "DefCal.cal").string() +
               ". The file saved before is unchanged.",
           MsgButtons::OK, MsgStyle::Exclamation, "Quorlink Exit");
  }
  // Without an identified instrument there is no instrument log to write to.
  if (s.instrument.SerialNumber != 0) {
    AppendLog(s.instrument.SerialNumber, LogLine("Shut down. ", StatusBar1->Panel(5), " ", LogDate(), LogTime()));
  }
  if (MSComm1->IsOpen()) MSComm1->Close();
  EndProgram();
}

// Opens wholly on its screen, however large the design size.
void Form1::showEvent(QShowEvent* e) {
  if (!e->spontaneous() && !WhollyOnMainScreen(*this)) PlaceWindow(*this);
  QMainWindow::showEvent(e);
}

void Form1::closeEvent(QCloseEvent* e) {
  // The close box ends the program at once: no question, no save, no log.
  e->accept();
  EndProgram();
}

void Form1::ReStart_Click() {
  if (MsgBox("This will re-start the program and any Cal data will be lost. Continue?", MsgButtons::YesNo,
             MsgStyle::None, "Re-Start Program") != MsgResult::Yes)
    return;
  Timer1.SetEnabled(false);
  Timer2.SetEnabled(false);
  if (MsgBox("Reset VNA (press red button on rear panel). Click OK when Ready", MsgButtons::OKCancel,
             MsgStyle::None, "Re-Start Program") != MsgResult::OK) {
    Timer1.SetEnabled(true);
    Timer2.SetEnabled(true);
    return;
  }
  StopMeasurement_Click();
  if (!IsSet(forms_.state.run.SweepIdle)) {
    // A sweep loop is still on the stack: start again once it has returned.
    // What waits on the line is that sweep's, read by the loop as it ends
    // (aborted, or run out where the firmware cannot abort): taken here, it
    // would break the sweep, and start-up would probe into its rest.
    RestartRequested = true;
    return;
  }
  if (MSComm1->IsOpen()) MSComm1->ReadAll();
  Form_Load();
}

}  // namespace qv
