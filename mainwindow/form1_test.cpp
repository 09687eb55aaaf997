#include "mainwindow/form1.h"

#include <gtest/gtest.h>

#include <QMenu>
#include <memory>

#include "calibration/calibration_window.h"
#include "link/state.h"
#include "mainwindow/forms.h"
#include "platform/messages.h"
#include "tests/qt_app.h"
#include "traces/memory_para.h"

namespace qv {
namespace {

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureQtApp(); }
  std::unique_ptr<State> state = std::make_unique<State>();
  Forms forms{*state};
};

TEST_F(Form1Test, StatusPanelsStartWithTheirTextsAndTips) {
  Form1& f = forms.form1();
  struct Panel {
    const char* text;
    const char* tip;
  };
  const Panel expected[7] = {{"0000", "HW S/N:"},
                             {"1, 112.5 Kb/s", "Serial Port, Rate"},
                             {"UNCAL", "Cal Status"},
                             {"P1 Level: 0dBm", "Test Signal Level"},
                             {"Temp 25 degC", "Receiver Temp"},
                             {"Sweep Off", "Sweep Status"},
                             {"29.9700 MHz", "Frequency sweep step size"}};
  ASSERT_EQ(f.StatusBar1->PanelCount(), 7);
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
  f.AverOff->Click = [&] { ++off; };
  f.AverOn->Click = [&] { ++on; };

  f.AverOff->SetValue(true);
  EXPECT_EQ(off, 1);
  f.AverOff->SetValue(true);  // already selected: nothing
  EXPECT_EQ(off, 1);
  f.AverOn->SetValue(true);  // the other option reports, the deselected one does not
  EXPECT_EQ(on, 1);
  EXPECT_EQ(off, 1);
  EXPECT_FALSE(f.AverOff->Value());
  f.AverOff->SetValue(true);
  EXPECT_EQ(off, 2);
  // The groups are independent: smoothing does not touch averaging.
  f.SmoothOn->SetValue(true);
  EXPECT_TRUE(f.AverOff->Value());
}

TEST_F(Form1Test, WindowsAreCreatedOnFirstUseAndHidden) {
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
  state->run.SweepIdle = kFalse;
  state->run.SweepOn = kTrue;
  f.Diagnostics->trigger();
  f.HardwareID->trigger();
  f.P1dB->trigger();
  state->run.SweepIdle = kTrue;
  state->run.SweepOn = kFalse;
  f.Diagnostics->trigger();  // idle but no sweep table
  f.AMtoPMConversion->trigger();  // idle but no S21 calibration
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
