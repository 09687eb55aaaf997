// Run controls, timers and the graph mouse of the main window. The sweep
// engine and the graph complete these handlers.
#include "link/settings_commands.h"
#include "link/state.h"
#include "mainwindow/form1.h"
#include "mainwindow/forms.h"

namespace qv {

void Form1::StartMeasurement_Click() {}
void Form1::StopMeasurement_Click() {}
void Form1::AverOff_Click() {}
void Form1::AverOn_Click() {}
void Form1::SmoothOff_Click() {}
void Form1::SmoothOn_Click() {}
void Form1::DisplayData_Click() {}
void Form1::DisplayMem_Data_Click() {}
void Form1::MemoryMath_Click() {}
void Form1::Timer1_Timer() {
  State& s = forms_.state;
  s.run.RxOffsetRequest = kTrue;
  if (IsSet(s.run.SweepIdle)) {
    MeasureRxOffset(engine_);
    s.run.RxOffsetRequest = kFalse;
    CheckRxTemperature(engine_);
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
void Form1::Timer2_Timer() {}
void Form1::Timer3_Timer() {}
void Form1::PicGraph_MouseDown(int, double, double) {}
void Form1::PicGraph_MouseMove(int, double, double) {}
void Form1::PicGraph_MouseUp(int, double, double) {}

}  // namespace qv
