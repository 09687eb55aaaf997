/*
 * Tests of the main window. Each test builds the program's registry over a fresh State and drives
 * the window directly: pressing buttons, selecting options, triggering menu actions, firing timers
 * or calling handlers. It then checks the state, the status panels, the geometry and the messages.
 * A ScopedScriptedDialogs scope records each message box in its log, so a test can compare the
 * exact sequence of titles, texts, styles and buttons. Replaceable hooks (Click, Beep, the
 * shell-open handler, environment variables) stand in for real side effects.
 */
#include "mainwindow/form1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

#include "calibration/calibration_window.h"
#include "forms/notices.h"
#include "link/state.h"
#include "mainwindow/program_forms.h"
#include "platform/messages.h"
#include "platform/shell.h"
#include "tests/qt_app.h"
#include "tools/am_to_pm.h"
#include "tools/p1db.h"
#include "traces/load_meas.h"
#include "traces/memory_para.h"
#include "traces/save_meas.h"
#include "mainwindow/defaults.h"
#include "graph/graph_records.h"
#include "tests/display_setup.h"
#include <QElapsedTimer>

namespace qv {
namespace {

// State is declared before the registry, so it is constructed first and destroyed last; the
// registry is built over it and holds a reference to it.
class Form1Test : public ::testing::Test {
 protected:
  // Makes sure a Qt application exists before a test body touches any widget, timer or event loop.
  void SetUp() override { testing::EnsureQtApp(); }
  std::unique_ptr<State> state = std::make_unique<State>();
  ProgramForms forms{*state};
};

TEST_F(Form1Test, StatusPanelsStartWithTheirTextsAndTips) {
  Form1& f = forms.form1();
  struct Panel {
    const char* text;
    const char* tip;
  };
  // The start-up texts seen before any instrument has answered: serial "0000", "UNCAL", a 0 dBm
  // port-1 level and "Sweep Off".
  const Panel expected[7] = {{"0000", "HW S/N:"},
                             {"1, 112.5 Kb/s", "Serial Port, Rate"},
                             {"UNCAL", "Cal Status"},
                             {"P1 Level: 0dBm", "Test Signal Level"},
                             {"Temp 25 degC", "Receiver Temp"},
                             {"Sweep Off", "Sweep Status"},
                             {"29.9700 MHz", "Frequency sweep step size"}};
  // Asserted, not expected, so the loop below never asks for a panel beyond the seventh.
  ASSERT_EQ(f.StatusBar1->PanelCount(), 7);
  // Panels are numbered from 1, so panel i is checked against expected[i - 1].
  for (int i = 1; i <= 7; ++i) {
    EXPECT_EQ(f.StatusBar1->Panel(i), expected[i - 1].text) << "panel " << i;
    EXPECT_EQ(f.StatusBar1->PanelTip(i), expected[i - 1].tip) << "panel " << i;
  }
}

TEST_F(Form1Test, ButtonsAndOptionsCarryCaptionsAndTooltips) {
  Form1& f = forms.form1();
  EXPECT_EQ(f.windowTitle(), "ZT40-22-07 Quorlink");
  struct Row {
    QAbstractButton* control;
    const char* caption;
    const char* tip;
  };
  // Option buttons and command buttons are checked alike through their caption and tooltip.
  const Row rows[] = {
      {f.StartMeasurement, "START", "Click to start sweep measurements"},
      {f.StopMeasurement, "STOP", "Click to stop sweep measurements"},
      {f.AverOff, "Off", "Turn averaging off"},
      {f.AverOn, "On", "Turn averaging on"},
      {f.SmoothOff, "Off", "Turn smoothing off"},
      {f.SmoothOn, "On", "Turn smoothing on"},
      {f.DisplayData, "Data", "Display data only"},
      {f.DisplayMem_Data, "Data and Memory", "Display data and memory"},
      {f.MemoryMath, "Memory Math", "Display result of vector math"},
      {f.SetDisplay, "Display", "Click to set display parameters"},
      {f.SetEnhancement, "Enhancement", "Click to set measurement enhancement paramaters"},
      {f.SetCal, "Calibration", "Click to set calibration parameters"},
      {f.SetMemory, "Memory", "Click to set memory options"},
      {f.Cursors, "Markers", "Click to set markers"},
      {f.LimiLines, "Limit Lines", "Click to set limit lines"},
      {f.SetDomain, "TD Options", "Click to set time domain parameters"},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.control->text(), r.caption);
    EXPECT_EQ(r.control->toolTip(), r.tip) << r.caption;
  }
  // Frames are checked by title and menu actions by text.
  EXPECT_EQ(f.Measurement->title(), "Measurement");
  EXPECT_EQ(f.AveragingCtrl->title(), "Averaging");
  EXPECT_EQ(f.SmootCtrl->title(), "Smoothing");
  EXPECT_EQ(f.DisplaySelect->title(), "Display");
  EXPECT_EQ(f.SetParameters->title(), "Set Parameters");
  EXPECT_EQ(f.Files->title(), "File");
  EXPECT_EQ(f.ReStart->text(), "Re-Start Program");
  EXPECT_EQ(f.AMtoPMConversion->text(), "AM to PM");
}

TEST_F(Form1Test, SelectingAnOptionFromCodeRunsItsHandlerOnce) {
  Form1& f = forms.form1();
  int off = 0, on = 0;
  // Replacing Click counts the handler calls without running the window's own averaging code.
  f.AverOff->Click = [&] { ++off; };
  f.AverOn->Click = [&] { ++on; };

  // SetValue(true) fires Click only when it changes the selection.
  f.AverOff->SetValue(true);
  EXPECT_EQ(off, 1);
  f.AverOff->SetValue(true);  // already selected: nothing
  EXPECT_EQ(off, 1);
  f.AverOn->SetValue(true);  // the other option reports, the deselected one does not
  EXPECT_EQ(on, 1);
  EXPECT_EQ(off, 1);
  EXPECT_FALSE(f.AverOff->Value());
  // Selecting Off again after On was chosen is a real change, so the count goes from 1 to 2.
  f.AverOff->SetValue(true);
  EXPECT_EQ(off, 2);
  // The groups are independent: smoothing does not touch averaging.
  f.SmoothOn->SetValue(true);
  EXPECT_TRUE(f.AverOff->Value());
}

TEST_F(Form1Test, WindowsAreCreatedOnFirstUseAndHidden) {
  // The memory-parameters window does not exist until memoryPara() is first called; the call
  // inside the next check creates it.
  EXPECT_FALSE(forms.MemoryParaLoaded());
  EXPECT_TRUE(forms.memoryPara().Holdoff->Value());
  EXPECT_TRUE(forms.MemoryParaLoaded());
  EXPECT_FALSE(forms.memoryPara().isVisible());
  // Setting a control of a window never shown works and keeps it hidden.
  forms.calibration().ProgressBar1->SetValue(40);
  EXPECT_EQ(forms.calibration().ProgressBar1->Value(), 40);
  EXPECT_FALSE(forms.calibration().isVisible());
}

TEST_F(Form1Test, InstrumentCommandsRefuseWhileSweeping) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  // SweepIdle false with SweepOn true is the "sweep routine running" state every guard below
  // refuses.
  state->run.SweepIdle = kFalse;
  state->run.SweepOn = kTrue;
  f.Diagnostics->trigger();
  f.HardwareID->trigger();
  f.P1dB->trigger();
  state->run.SweepIdle = kTrue;
  state->run.SweepOn = kFalse;
  f.Diagnostics->trigger();  // idle but no sweep table
  f.AMtoPMConversion->trigger();  // idle but no S21 calibration
  // Messages are logged in trigger order, so each entry shows which guard stopped which command.
  // Diagnostics first checks the run state and then the sweep table; AM to PM checks the run state
  // and then the S21 calibration.
  const std::vector<RecordedMessage> expected = {
      {"msgbox", MsgStyle::Exclamation, "Diagnostic Tests", "Stop Measurement First", MsgButtons::OK},
      {"msgbox", MsgStyle::Exclamation, "VNA Hardware Info", "Stop Sweep First", MsgButtons::OK},
      {"msgbox", MsgStyle::Exclamation, "P1dB Test", "Stop Sweep First", MsgButtons::OK},
      {"msgbox", MsgStyle::Exclamation, "Diagnostic Tests", "Set Sweep First", MsgButtons::OK},
      {"msgbox", MsgStyle::Exclamation, "AM to PM Test", "No S21 Calibration", MsgButtons::OK},
  };
  EXPECT_EQ(dialogs->log, expected);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Timer1Ticks counts the job's runs. The direct call plus 58 fires gives 59 runs at the 10 s
// interval. The 60th run switches the interval to 60 s and keeps the timer enabled.
TEST_F(Form1Test, PeriodicJobSlowsDownOnItsSixtiethRun) {
  Form1& f = forms.form1();
  state->run.SweepIdle = kFalse;  // a sweep runs: the job only leaves its request
  state->run.Timer1Ticks = 0;
  f.Timer1.SetInterval(10000);
  f.Timer1_Timer();  // the run made at start-up
  for (int i = 0; i < 58; ++i) f.Timer1.Fire();
  EXPECT_EQ(f.Timer1.Interval(), 10000);
  EXPECT_EQ(state->run.Timer1Ticks, 59);
  f.Timer1.Fire();
  EXPECT_EQ(f.Timer1.Interval(), 60000);
  EXPECT_TRUE(f.Timer1.Enabled());
  // Once slowed, further runs leave the count at 60.
  for (int i = 0; i < 5; ++i) f.Timer1.Fire();
  EXPECT_EQ(state->run.Timer1Ticks, 60);
  EXPECT_TRUE(IsSet(state->run.RxOffsetRequest));
}

TEST_F(Form1Test, StartAndStopFollowTheRunState) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  state->run.SweepIdle = kTrue;
  state->run.SignalGenMode = kTrue;
  // Timer1 is disabled first, so its being enabled afterwards proves that START re-enabled it.
  f.Timer1.SetEnabled(false);
  f.StartMeasurement->Press();  // no calibration
  // Even a refused START leaves signal-generator mode.
  EXPECT_FALSE(IsSet(state->run.SignalGenMode));
  EXPECT_TRUE(f.Timer1.Enabled());
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0],
            (RecordedMessage{"msgbox", MsgStyle::Exclamation, "Start Measurement", "No Calibration", MsgButtons::OK}));

  state->cal.CalS11On = kTrue;
  // With a loop running, START neither starts a second loop nor shows a message.
  state->run.SweepIdle = kFalse;  // a loop runs (or a stop is pending)
  f.StartMeasurement->Press();
  EXPECT_EQ(dialogs->log.size(), 1u) << "ignored silently";

  // Stop during a sweep: the stopping notice only with firmware older than 1.1.
  for (auto [firmware, notice] : {std::pair{"1.0", true}, std::pair{"0.0", true}, std::pair{"1.1", false}}) {
    // The notice is hidden before each case, so its visibility reflects this press only.
    forms.sweepStopping().hide();
    state->instrument.FirmwareVersion = firmware;
    state->run.SweepOn = kTrue;
    f.StopMeasurement->Press();
    EXPECT_FALSE(IsSet(state->run.SweepOn));
    EXPECT_EQ(forms.sweepStopping().isVisible(), notice) << firmware;
  }
  // With no sweep routine running (SweepIdle true), STOP clears SweepOn and shows no stopping
  // notice, whatever the firmware.
  forms.sweepStopping().hide();
  state->run.SweepIdle = kTrue;
  state->run.SweepOn = kTrue;
  f.StopMeasurement->Press();
  EXPECT_FALSE(forms.sweepStopping().isVisible());
}

TEST_F(Form1Test, AveragingOptionsDuringASweepBecomeRequests) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  state->run.SweepIdle = kFalse;
  // AveragesWanted of 1 gives the text "Averages currently set to 1".
  state->settings.AveragesWanted = 1;
  f.AverOn->SetValue(true);
  EXPECT_TRUE(IsSet(state->run.AveragesRequest));
  ASSERT_EQ(dialogs->log.size(), 1u);
  EXPECT_EQ(dialogs->log[0].text, "Averages currently set to 1");
  // Off during a sweep leaves a request and shows the updating window; the loop applies the
  // request.
  f.AverOff->SetValue(true);
  EXPECT_TRUE(IsSet(state->run.AverOffRequest));
  EXPECT_TRUE(forms.updating().isVisible());
}

TEST_F(Form1Test, MemoryDisplaysNeedAStoredMemory) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  // Starting from Data makes the reverted selection observable.
  f.DisplayData->SetValue(true);
  state->display.MemoryValid = kFalse;
  // Without a stored memory, both memory displays are refused with a message titled after the
  // option. The selection goes back to Data and DisplayMode stays "Data".
  f.MemoryMath->SetValue(true);
  EXPECT_TRUE(f.DisplayData->Value());
  EXPECT_EQ(state->display.DisplayMode, "Data");
  f.DisplayMem_Data->SetValue(true);
  EXPECT_TRUE(f.DisplayData->Value());
  ASSERT_EQ(dialogs->log.size(), 2u);
  EXPECT_EQ(dialogs->log[0].title, "Memory Math");
  EXPECT_EQ(dialogs->log[1].title, "Display Memory");
  state->display.MemoryValid = kTrue;
  // With a valid memory, Memory Math sets DisplayMode to "Memory+" and enables Check5 in the
  // save-measurements window.
  f.MemoryMath->SetValue(true);
  EXPECT_EQ(state->display.DisplayMode, "Memory+");
  EXPECT_TRUE(forms.saveMeas().Check5->isEnabled());
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(Form1Test, ScreensSmallerThanTheDesignKeepTheDesignSize) {
  Form1& f = forms.form1();
  // Uses the primary screen, so the expected factors are computed from that same screen.
  f.ScaleFormToScreen();
  const QSize screen = QGuiApplication::primaryScreen()->size();
  // The stored factors are the raw ratios to 1024 x 768, even below 1. Only the applied scale is
  // held at 1 or more, so the window never shrinks below its design width.
  EXPECT_FLOAT_EQ(state->settings.ScreenScaleY, screen.height() / 768.0f);
  EXPECT_FLOAT_EQ(state->settings.ScreenScaleX, screen.width() / 1024.0f);
  EXPECT_GE(f.width(), 1024);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(Form1Test, DocumentsGoToTheDesktopViewer) {
  const QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const std::filesystem::path root = temp.path().toStdString();
  // QUORVIEW_ROOT sets the folder the documents are looked up in, and the shell handler records
  // each path instead of opening it.
  setenv("QUORVIEW_ROOT", root.c_str(), 1);
  std::vector<std::filesystem::path> opened;
  SetShellOpenHandler([&](const std::filesystem::path& p) { opened.push_back(p); });
  Form1& f = forms.form1();
  f.ViewLog->trigger();  // before any instrument was found: serial number 0
  state->instrument.SerialNumber = 7;
  // The log name carries the serial number zero-padded to four digits: 0 gives 0000-log.txt and 7
  // gives 0007-log.txt.
  f.ViewLog->trigger();
  f.UsersGuide->trigger();
  // Both hooks are restored, so later tests open nothing and see no root override.
  SetShellOpenHandler(nullptr);
  unsetenv("QUORVIEW_ROOT");
  const std::vector<std::filesystem::path> expected = {root / "ZT40-22-07/0000-log.txt",
                                                       root / "ZT40-22-07/0007-log.txt",
                                                       root / "ZT40-22-07/UsersManual.pdf"};
  EXPECT_EQ(opened, expected);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Resizing or maximising the main window gives the graph picture a new size;
// the picture is redrawn for it at once, exactly as a full redraw draws it,
// so frames and labels stay and traces and mouse positions follow the size.
TEST_F(Form1Test, ResizingTheMainWindowRedrawsTheGraphForTheNewSize) {
  // A 101-point plan from 3 MHz to 29.97 MHz with all four channels gives graph 3 a trace with a
  // point 50. The shown, active marker 1 gives the mouse marker a pixel position.
  ApplyDefaults(*state);
  testing::SetPlanAndChannels(*state, 3e6, 29.97e6, 101, "all", {"S11", "S21", "S12", "S22"});
  state->display.MarkersOn = kTrue;
  state->display.Markers[1].Shown = kTrue;
  state->display.Markers[1].IsActive = kTrue;
  Form1& f = forms.form1();
  f.show();
  // The first draw is at the window's initial size, so each resize starts from a drawn picture.
  forms.frontend().RedrawGraphs(false);
  PictureBox& pic = *f.PicGraph;
  Graph& gr = forms.graph();

  // One shrink and then one grow; each step must change the picture's size.
  for (const QSize step : {QSize(-120, -90), QSize(60, 40)}) {
    const QSize before = pic.size();
    // The picture follows the window's size through the event loop, so events are processed until
    // its size changes, for at most 10 s.
    f.resize(f.size() + step);
    QElapsedTimer waited;
    waited.start();
    while (pic.size() == before && waited.elapsed() < 10000) QCoreApplication::processEvents();
    ASSERT_NE(pic.size(), before);
    ASSERT_EQ(pic.Image().size(), pic.size());

    // What the resize left must be what a full redraw draws at this size.
    const QImage image = pic.Image(), background = pic.Picture();
    // Graph 3's box, trace point 50's x pixel and the mouse marker's x are taken as the resize
    // left them. A full redraw at the same size must reproduce them and both images exactly.
    const GraphSetupRec box = gr.GraphSetup[3];
    const std::int32_t x = gr.TraceBuf(3, kDataSlot).PX[50];
    const std::int32_t mouseX = gr.GraphMarkers(0, 0).PixelX;
    forms.frontend().RedrawGraphs(true);
    EXPECT_EQ(gr.GraphSetup[3].Right, box.Right);
    EXPECT_EQ(gr.GraphSetup[3].Bottom, box.Bottom);
    EXPECT_EQ(gr.TraceBuf(3, kDataSlot).PX[50], x);
    EXPECT_EQ(gr.GraphMarkers(0, 0).PixelX, mouseX);
    EXPECT_TRUE(background == pic.Picture());
    EXPECT_TRUE(image == pic.Image());
    // The frames are on the background, not an empty picture.
    int drawn = 0;
    // Counts pixels unlike the top-left one; more than 1000 shows the frames and labels were drawn
    // onto the background.
    for (int py = 0; py < background.height(); ++py)
      for (int px = 0; px < background.width(); ++px) drawn += background.pixel(px, py) != background.pixel(0, 0);
    EXPECT_GT(drawn, 1000);
  }
  // Hidden so that the window is not left visible for the following tests.
  f.hide();
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Every control of the design table goes to its design place times the
// screen's factors (never below 1), inside its own container, and keeps its
// design size times the same factors however often the scaling runs.
TEST_F(Form1Test, ScalingPlacesTheControlsByTheDesignTable) {
  Form1& f = forms.form1();
  QWidget* window = f.centralWidget();
  struct Place {
    QWidget* control;
    QWidget* container;
    int left, top;  // twips
  };
  const Place table[] = {
      {f.PicGraph, window, 360, 240},
      {f.Measurement, window, 360, 8280},
      {f.StartMeasurement, f.Measurement, 240, 480},
      {f.StopMeasurement, f.Measurement, 1320, 480},
      {f.AveragingCtrl, window, 3120, 8280},
      {f.AverOff, f.AveragingCtrl, 240, 480},
      {f.AverOn, f.AveragingCtrl, 240, 960},
      {f.SmootCtrl, window, 4680, 8280},
      {f.SmoothOff, f.SmootCtrl, 240, 480},
      {f.SmoothOn, f.SmootCtrl, 240, 840},
      {f.DisplaySelect, window, 6360, 8280},
      {f.DisplayData, f.DisplaySelect, 240, 360},
      {f.DisplayMem_Data, f.DisplaySelect, 240, 720},
      {f.MemoryMath, f.DisplaySelect, 240, 1080},
      {f.SetParameters, window, 8520, 8280},
      {f.SetDisplay, window, 8760, 8640},
      {f.SetEnhancement, window, 8760, 9240},
      {f.SetCal, window, 10440, 8640},
      {f.SetMemory, window, 10440, 9240},
      {f.SetDomain, f.SetParameters, 2880, 960},
      {f.Cursors, f.SetParameters, 4320, 360},
      {f.LimiLines, f.SetParameters, 4320, 960},
  };
  // Design sizes are taken at 1024 x 768, where both factors are 1.
  f.ScaleFormToScreenSize(QSize(1024, 768));
  std::vector<QSize> designSize;
  for (const Place& p : table) designSize.push_back(p.control->size());

  struct Screen {
    QSize px;
    double kx, ky;
  };
  // 800 x 600 is below the design size, so it scales by 1 and 1; 1280 x 1024 gives 1.25 and 4/3.
  const Screen screens[] = {{{800, 600}, 1, 1}, {{1024, 768}, 1, 1}, {{1280, 1024}, 1.25, 4.0 / 3}, {{2048, 1536}, 2, 2}};
  for (const Screen& s : screens) {
    // Scaling twice must give the same places and sizes as once, so the sizes do not compound.
    for (int twice = 0; twice < 2; ++twice) f.ScaleFormToScreenSize(s.px);  // a re-start scales again
    SCOPED_TRACE(s.px.width());
    EXPECT_FLOAT_EQ(state->settings.ScreenScaleX, s.px.width() / 1024.0f);
    EXPECT_FLOAT_EQ(state->settings.ScreenScaleY, s.px.height() / 768.0f);
    for (std::size_t i = 0; i < std::size(table); ++i) {
      const Place& p = table[i];
      SCOPED_TRACE(p.control->metaObject()->className() + (" " + p.control->property("text").toString() +
                                                              p.control->property("title").toString()).toStdString());
      // Each control must stay inside its own container, not be moved to the window.
      EXPECT_EQ(p.control->parentWidget(), p.container);
      // Twips become pixels by dividing by 15. For example, START at 240, 480 twips on 2048 x 1536
      // lands at 240*2/15 = 32 and 480*2/15 = 64.
      EXPECT_EQ(p.control->pos(), QPoint(std::lround(p.left * s.kx / 15), std::lround(p.top * s.ky / 15)));
      // Within one pixel, to allow for rounding of the scaled size.
      EXPECT_NEAR(p.control->width(), designSize[i].width() * s.kx, 1.0);
      EXPECT_NEAR(p.control->height(), designSize[i].height() * s.ky, 1.0);
    }
    // The window is at least as wide as the design width times the factor; any extra room goes to
    // the graph.
    EXPECT_GE(f.width(), std::lround(1024 * s.kx));
  }
  // 1280 x 1024: the graph at 450 x 320 twips.
  f.ScaleFormToScreenSize(QSize(1280, 1024));
  // 450/15 = 30, and 320/15 = 21.33 rounds to 21.
  EXPECT_EQ(f.PicGraph->pos(), QPoint(30, 21));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// The commands that talk to the instrument refuse while a sweep routine runs
// (also while the last sweep finishes after STOP) and, except Hardware ID,
// while a sweep is wanted; Load Measurements refuses while the system
// impedance conversion is on. A refusal opens nothing.
TEST_F(Form1Test, CommandGuardsRefuseWithTheirMessages) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  struct RunState {
    const char* name;
    Flag idle, on;
  };
  // "stopping" is STOP pressed with the routine still finishing. "wanted" is a sweep asked for
  // with no routine running yet.
  const RunState sweeping{"sweeping", kFalse, kTrue}, stopping{"stopping", kFalse, kFalse},
      wanted{"wanted", kTrue, kTrue};
  struct Row {
    std::function<void()> command;
    const char* text;
    const char* title;
    bool refusedWhenWanted;
  };
  const Row rows[] = {
      {[&] { f.HardwareID->trigger(); }, "Stop Sweep First", "VNA Hardware Info", false},
      {[&] { f.Diagnostics->trigger(); }, "Stop Measurement First", "Diagnostic Tests", true},
      {[&] { f.SaveEEPROM->trigger(); }, "Stop Sweep First", "BackUp EEPROM", true},
      {[&] { f.RestoreEEPROM->trigger(); }, "Stop Sweep First", "Restore EEPROM", true},
      {[&] { f.SigGen->trigger(); }, "Stop Sweep First", "Signal Generator", true},
      {[&] { f.P1dB->trigger(); }, "Stop Sweep First", "P1dB Test", true},
      {[&] { f.AMtoPMConversion->trigger(); }, "Stop Sweep First", "AM to PM Test", true},
      {[&] { f.SetCal->Press(); }, "Stop Measurement First", "Calibration", true},
  };
  // With an S21-capable calibration and a loaded sweep table, the power tests and Diagnostics can
  // refuse only because of the run state.
  state->cal.Cal12TermOn = kTrue;  // the S21 calibration the power tests also need
  state->run.SweepLoaded = kTrue;
  for (const RunState& rs : {sweeping, stopping, wanted}) {
    for (const Row& row : rows) {
      // Hardware ID refuses only while a routine runs, so it is skipped in the "wanted" state.
      if (IsSet(rs.idle) && !row.refusedWhenWanted) continue;  // a sweep wanted, none running
      SCOPED_TRACE(std::string(rs.name) + " " + row.title);
      state->run.SweepIdle = rs.idle;
      state->run.SweepOn = rs.on;
      // Cleared, so that each command's single message is compared alone.
      dialogs->log.clear();
      row.command();
      EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{
                                  {"msgbox", MsgStyle::Exclamation, row.title, row.text, MsgButtons::OK}}));
    }
  }

  state->run.SweepIdle = kTrue;
  state->run.SweepOn = kFalse;
  // System Zo conversion is the only reason left for a refusal. It uses the Information style, and
  // the load window stays hidden.
  state->settings.RenormOn = kTrue;
  dialogs->log.clear();
  f.LoadMeasFile->trigger();
  EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{
                              {"msgbox", MsgStyle::Information, "Load Data",
                               "Switch off System Zo Conversion (Enhancement) before loading data.", MsgButtons::OK}}));
  EXPECT_FALSE(forms.loadMeas().isVisible());
}

// Gain Compression and AM to PM correct with the main calibration's S21
// terms: without a calibration that measured S21 they refuse; with one they
// open their window.
TEST_F(Form1Test, PowerTestsOpenOnlyWithACalibrationThatMeasuredS21) {
  ScopedScriptedDialogs dialogs;
  Form1& f = forms.form1();
  struct Command {
    QAction* Form1::*item;
    const char* title;
    std::function<QWidget*()> window;
  };
  const Command commands[] = {
      {&Form1::P1dB, "P1dB Test", [&] { return static_cast<QWidget*>(&forms.p1dbForm()); }},
      {&Form1::AMtoPMConversion, "AM to PM Test", [&] { return static_cast<QWidget*>(&forms.amToPm()); }},
  };
  struct Cal {
    const char* name;
    // A pointer to one calibration flag, set for the case; the flags are cleared first, so only
    // that one is on.
    Flag CalData::*on;  // null: no calibration applied
    bool opens;
  };
  const Cal cals[] = {{"none", nullptr, false},
                      {"S11", &CalData::CalS11On, false},
                      {"S21", &CalData::CalS21On, true},
                      {"S11+S21", &CalData::CalS11S21On, true},
                      {"12-term", &CalData::Cal12TermOn, true}};
  state->run.SweepIdle = kTrue;
  state->run.SweepOn = kFalse;
  for (const Command& c : commands) {
    for (const Cal& cal : cals) {
      SCOPED_TRACE(std::string(c.title) + ", calibration " + cal.name);
      CalData& d = state->cal;
      d.CalS11On = d.CalS21On = d.CalS11S21On = d.Cal12TermOn = kFalse;
      if (cal.on) d.*cal.on = kTrue;
      dialogs->log.clear();
      // The window, if it opens, is modal: note it and close it.
      QWidget* opened = nullptr;
      // The power windows are modal, so trigger() would not return while one is open. A zero-delay
      // shot runs inside its loop, records the active modal widget and hides it. Tying the shot to
      // a local QObject drops it if no loop runs before the object goes out of scope, leaving
      // opened null.
      QObject shot;
      QTimer::singleShot(0, &shot, [&] {
        opened = QApplication::activeModalWidget();
        if (opened) opened->hide();
      });
      ((f.*c.item))->trigger();
      // An S21 term comes from the S21, S11+S21 or 12-term calibrations; S11 alone does not have
      // one and is refused like no calibration.
      if (cal.opens) {
        EXPECT_TRUE(dialogs->log.empty());
        EXPECT_EQ(opened, c.window());
      } else {
        EXPECT_EQ(dialogs->log, (std::vector<RecordedMessage>{
                                    {"msgbox", MsgStyle::Exclamation, c.title, "No S21 Calibration", MsgButtons::OK}}));
        EXPECT_EQ(opened, nullptr);
      }
    }
  }
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Timer2 puts the calibration text back into panel 3 once (a later flag
// overriding an earlier one) and leaves the limit alarm alone; Timer3 beeps
// only while sweeping.
TEST_F(Form1Test, TimersRestoreTheCalibrationPanelAndSoundTheAlarm) {
  Form1& f = forms.form1();
  struct Case {
    Flag s21, s11, all, s11s21, changed;
    const char* panel;
  };
  // Flags are checked in a fixed order with later ones overriding: S21, then S11, then 12-term,
  // then S11+S21. CalSweepChanged appends "?" to the result.
  const Case cases[] = {
      {kFalse, kFalse, kFalse, kFalse, kFalse, "UNCAL"},
      {kTrue, kFalse, kFalse, kFalse, kFalse, "S21 Cal"},
      {kTrue, kTrue, kFalse, kFalse, kFalse, "S11 Cal"},
      {kTrue, kTrue, kTrue, kFalse, kFalse, "12 Term Cal"},
      {kTrue, kTrue, kTrue, kTrue, kFalse, "S11+S21 Cal"},
      {kFalse, kTrue, kFalse, kFalse, kTrue, "S11 Cal?"},
      {kFalse, kFalse, kFalse, kFalse, kTrue, "UNCAL?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.panel);
    CalData& cal = state->cal;
    cal.CalS21On = c.s21, cal.CalS11On = c.s11, cal.Cal12TermOn = c.all, cal.CalS11S21On = c.s11s21;
    cal.CalSweepChanged = c.changed;
    // A foreign text in panel 3 first, so that the restore is visible.
    f.StatusBar1->SetPanel(3, "Port 1 Overload!");
    f.Timer2.SetEnabled(true);
    f.Timer3.SetEnabled(true);
    f.Timer2.Fire();
    EXPECT_EQ(f.StatusBar1->Panel(3), c.panel);
    // Timer2 switches itself off after one run and leaves Timer3, the limit alarm, running.
    EXPECT_FALSE(f.Timer2.Enabled());
    EXPECT_TRUE(f.Timer3.Enabled());
  }

  int beeps = 0;
  // Beep is replaced to count the beeps instead of sounding them.
  f.Beep = [&] { ++beeps; };
  // One Timer3 fire beeps once while SweepOn is set and not at all otherwise.
  for (auto [on, expected] : {std::pair{kTrue, 1}, std::pair{kFalse, 0}}) {
    beeps = 0;
    state->run.SweepOn = on;
    f.Timer3.Fire();
    EXPECT_EQ(beeps, expected);
  }
}

}  // namespace
}  // namespace qv
