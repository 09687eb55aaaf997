// Run controls, timers and the graph mouse of the main window.
#include "forms/notices.h"
#include "graph/graph_records.h"
#include "link/cal_status.h"
#include "link/settings_commands.h"
#include "link/state.h"
#include "link/sweep_loops.h"
#include "link/sweep_table.h"
#include "mainwindow/form1.h"
#include "mainwindow/program_forms.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "traces/save_meas.h"

namespace qv {

void Form1::StartMeasurement_Click() {
  State& s = forms_.state;
  if (!IsSet(s.run.SweepIdle) || IsSet(s.run.SweepOn)) return;
  if (IsSet(s.run.SignalGenMode)) {
    s.run.SignalGenMode = kFalse;
    Timer1.SetEnabled(true);
  }
  const CalData& c = s.cal;
  if (!IsSet(c.CalS11On) && !IsSet(c.CalS21On) && !IsSet(c.CalS11S21On) && !IsSet(c.Cal12TermOn)) {
    MsgBox("No Calibration", MsgButtons::OK, MsgStyle::Exclamation, "Start Measurement");
    return;
  }
  // An instrument without the plan (its last load failed) would leave every
  // trigger unanswered: it gets the plan first, and a failed load is reported
  // by the load itself.
  if (!IsSet(s.run.SweepLoaded)) {
    Timer1.SetEnabled(false);
    SendPlan();
    Timer1.SetEnabled(true);
    if (!IsSet(s.run.SweepLoaded)) return;
  }
  s.run.SweepIdle = kFalse;
  if (IsSet(c.CalS11On)) MeasureS11(engine_);
  else if (IsSet(c.CalS21On)) MeasureS21(engine_);
  else if (IsSet(c.CalS11S21On)) MeasureS11S21(engine_);
  else MeasureAll(engine_);
  s.run.SweepIdle = kTrue;
  if (IsSet(s.run.ExitRequested)) {
    // The notice stays up while the shutdown holds up the program.
    ShutDown();
    return;
  }
  if (RestartRequested) {
    RestartRequested = false;
    Form_Load();
  }
}

void Form1::StopMeasurement_Click() {
  State& s = forms_.state;
  s.run.SweepOn = kFalse;
  if (!IsSet(s.run.SweepIdle)) {
    forms_.updating().hide();
    if (Val(s.instrument.FirmwareVersion) < 1.1) {
      forms_.sweepStopping().ShowModeless();
      forms_.sweepStopping().repaint();
    }
  }
}

void Form1::Timer1_Timer() {
  State& s = forms_.state;
  // Both routines of the job open the port: another model on the line is
  // asked for, and reported, once per tick.
  const SerialLink::OneModelCheck oneModelCheck(link_);
  s.run.RxOffsetRequest = kTrue;
  if (IsSet(s.run.SweepIdle)) {
    MeasureRxOffset(engine_);
    s.run.RxOffsetRequest = kFalse;
    CheckRxTemperature(engine_);
    if (awaitingInstrument_ && !link_.NoResponse()) InstrumentAnswered();
  }
  // Every 10 s for the first minutes after start-up, then every 60 s; the
  // run made directly at start-up counts as the first.
  if (s.run.Timer1Ticks < 60) {
    if (s.run.Timer1Ticks == 59) {
      Timer1.SetInterval(60000);
      Timer1.SetEnabled(true);
    }
    ++s.run.Timer1Ticks;
  }
}

void Form1::Timer2_Timer() {
  // The calibration text after a warning, without touching the limit alarm.
  StatusBar1->SetPanel(3, CalStatusText(forms_.state));
  StatusBar1->repaint();
  Timer2.SetEnabled(false);
}

void Form1::Timer3_Timer() {
  if (IsSet(forms_.state.run.SweepOn)) forms_.frontend().Beep();
}

void Form1::AverOff_Click() {
  State& s = forms_.state;
  if (IsSet(s.run.SweepIdle)) {
    s.settings.NumAverages = 1;
    SetAverages(engine_);
  } else {
    s.run.AverOffRequest = kTrue;
    s.run.AveragesRequest = kTrue;
    forms_.updating().ShowModeless();
    forms_.updating().repaint();
  }
}

void Form1::AverOn_Click() {
  State& s = forms_.state;
  if (IsSet(s.run.SweepIdle)) {
    s.settings.NumAverages = s.settings.AveragesWanted;
    SetAverages(engine_);
    return;
  }
  s.run.AveragesRequest = kTrue;
  if (s.settings.AveragesWanted == 1) {
    MsgBox("Averages currently set to 1", MsgButtons::OK, MsgStyle::Exclamation, "Set Averages");
  } else {
    forms_.updating().ShowModeless();
    forms_.updating().repaint();
  }
}

void Form1::SmoothOff_Click() { forms_.frontend().RedrawGraphs(true); }
void Form1::SmoothOn_Click() { forms_.frontend().RedrawGraphs(true); }

void Form1::DisplayData_Click() {
  forms_.state.display.DisplayMode = "Data";
  forms_.frontend().ResetMarkerTraces();
  forms_.frontend().RedrawGraphs(true);
  forms_.saveMeas().Check5->setEnabled(false);
}

void Form1::DisplayMem_Data_Click() {
  State& s = forms_.state;
  if (IsSet(s.display.MemoryValid)) {
    s.display.DisplayMode = "Data+";
    forms_.frontend().RedrawGraphs(true);
    forms_.saveMeas().Check5->setEnabled(false);
    return;
  }
  MsgBox("No Data in Memory", MsgButtons::OK, MsgStyle::Exclamation, "Display Memory");
  DisplayData->SetValue(true);
  s.display.DisplayMode = "Data";
}

void Form1::MemoryMath_Click() {
  State& s = forms_.state;
  if (IsSet(s.display.MemoryValid)) {
    s.display.DisplayMode = "Memory+";
    forms_.frontend().ResetMarkerTraces();
    forms_.frontend().RedrawGraphs(true);
    forms_.saveMeas().Check5->setEnabled(true);
    return;
  }
  MsgBox("No Data in Memory", MsgButtons::OK, MsgStyle::Exclamation, "Memory Math");
  DisplayData->SetValue(true);
}

void Form1::PicGraph_MouseDown(int button, double x, double y) {
  if (button == 1) {
    forms_.frontend().SelectGraphAtPoint(CInt(RoundHalfEven(x)), CInt(RoundHalfEven(y)));
  } else if (button == 2) {
    forms_.frontend().OpenAdjustMarkers(x, y);
  }
}

void Form1::PicGraph_MouseMove(int, double x, double y) {
  forms_.frontend().DragMarker(CInt(RoundHalfEven(x)), CInt(RoundHalfEven(y)));
}

void Form1::PicGraph_MouseUp(int button, double, double) {
  if (button == 1) forms_.frontend().EndMarkerDrag();
}

// A new size empties the picture: frames, texts, traces and the pixel
// positions the mouse is matched against are all rebuilt for it. Before the
// first full redraw there is nothing to rebuild.
void Form1::PicGraph_Resize() {
  if (IsSet(forms_.graph().DataTracesPlotted)) forms_.frontend().RedrawGraphs(true);
}

}  // namespace qv
