// Run controls, timers and the graph mouse of the main window. The sweep
// engine and the graph complete these handlers.
#include "mainwindow/form1.h"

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
void Form1::Timer1_Timer() {}
void Form1::Timer2_Timer() {}
void Form1::Timer3_Timer() {}
void Form1::PicGraph_MouseDown(int, double, double) {}
void Form1::PicGraph_MouseMove(int, double, double) {}
void Form1::PicGraph_MouseUp(int, double, double) {}

}  // namespace qv
