#include "mainwindow/form1.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QVBoxLayout>

#include "link/sweep_table.h"
#include "mainwindow/forms.h"
#include "platform/window_placement.h"

namespace qv {

Form1::Form1(Forms& forms)
    : MSComm1(MakeSerialPort()),
      forms_(forms),
      link_(*MSComm1, forms.state.link),
      display_(std::make_unique<DisplayConverter>()),
      engine_{forms.state, link_, forms.frontend(), *display_} {
  setWindowTitle("ZT40-22-07 Quorlink");
  // Ends at once, also from inside a sweep loop's event processing: every
  // file the program writes is complete and closed after each entry.
  EndProgram = [] {
    std::fflush(nullptr);
    std::_Exit(0);
  };
  // An instrument that comes back after the link was lost (unplugged and
  // plugged in again) has forgotten the plan: it gets the one in force again
  // before anything is measured.
  link_.Relinked = [this] {
    if (IsSet(forms_.state.run.SweepLoaded)) LoadFreqSweep(engine_);
  };
  BuildControls();
  BuildMenus();
  BuildStatusBar();
  Wire();
  // Designed for a 1024 x 768 screen.
  resize(1024, 740);
  // The other windows open on the screen that shows this one.
  SetMainWindow(this);
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(4, 4, 4, 0);
  PicGraph = new PictureBox(central);
  PicGraph->setMinimumSize(400, 300);
  PicGraph->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  v->addWidget(PicGraph, 1);

  auto* lower = new QHBoxLayout;
  v->addLayout(lower);

  Measurement = new Frame("Measurement", central);
  {
    auto* l = new QVBoxLayout(Measurement);
    StartMeasurement = new CommandButton("START", Measurement, "Click to start sweep measurements");
    StopMeasurement = new CommandButton("STOP", Measurement, "Click to stop sweep measurements");
    l->addWidget(StartMeasurement);
    l->addWidget(StopMeasurement);
  }
  AveragingCtrl = new Frame("Averaging", central);
  {
    auto* l = new QVBoxLayout(AveragingCtrl);
    AverOff = new OptionButton("Off", AveragingCtrl, "Turn averaging off");
    AverOn = new OptionButton("On", AveragingCtrl, "Turn averaging on");
    l->addWidget(AverOff);
    l->addWidget(AverOn);
  }
  SmootCtrl = new Frame("Smoothing", central);
  {
    auto* l = new QVBoxLayout(SmootCtrl);
    SmoothOff = new OptionButton("Off", SmootCtrl, "Turn smoothing off");
    SmoothOn = new OptionButton("On", SmootCtrl, "Turn smoothing on");
    l->addWidget(SmoothOff);
    l->addWidget(SmoothOn);
  }
  DisplaySelect = new Frame("Display", central);
  {
    auto* l = new QVBoxLayout(DisplaySelect);
    DisplayData = new OptionButton("Data", DisplaySelect, "Display data only");
    DisplayMem_Data = new OptionButton("Data and Memory", DisplaySelect, "Display data and memory");
    MemoryMath = new OptionButton("Memory Math", DisplaySelect, "Display result of vector math");
    l->addWidget(DisplayData);
    l->addWidget(DisplayMem_Data);
    l->addWidget(MemoryMath);
  }
  SetParameters = new Frame("Set Parameters", central);
  SetDisplay = new CommandButton("Display", central, "Click to set display parameters");
  SetEnhancement =
      new CommandButton("Enhancement", central, "Click to set measurement enhancement paramaters");
  SetCal = new CommandButton("Calibration", central, "Click to set calibration parameters");
  SetMemory = new CommandButton("Memory", central, "Click to set memory options");
  {
    auto* g = new QGridLayout(SetParameters);
    Cursors = new CommandButton("Markers", SetParameters, "Click to set markers");
    LimiLines = new CommandButton("Limit Lines", SetParameters, "Click to set limit lines");
    SetDomain = new CommandButton("TD Options", SetParameters, "Click to set time domain parameters");
    g->addWidget(SetDisplay, 0, 0);
    g->addWidget(SetEnhancement, 0, 1);
    g->addWidget(SetCal, 0, 2);
    g->addWidget(SetMemory, 1, 0);
    g->addWidget(Cursors, 1, 1);
    g->addWidget(LimiLines, 1, 2);
    g->addWidget(SetDomain, 1, 3);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{Measurement, AveragingCtrl, SmootCtrl, DisplaySelect})
    lower->addWidget(w);
  lower->addWidget(SetParameters, 1);
  setCentralWidget(central);
}

void Form1::BuildMenus() {
  auto item = [this](QMenu* m, const char* caption, void (Form1::*h)()) {
    QAction* a = m->addAction(caption);
    connect(a, &QAction::triggered, this, [this, h] { (this->*h)(); });
    return a;
  };
  Files = menuBar()->addMenu("File");
  LoadCal = item(Files, "Load Cal", &Form1::LoadCal_Click);
  SaveCal = item(Files, "Save Cal", &Form1::SaveCal_Click);
  Printgraphics = item(Files, "Print Graphics", &Form1::Printgraphics_Click);
  SaveGraphics = item(Files, "Save Graphics", &Form1::SaveGraphics_Click);
  UserLabel = item(Files, "Print / Save Graphics Label", &Form1::UserLabel_Click);
  SaveMeasurements = item(Files, "Save Measurements", &Form1::SaveMeasurements_Click);
  LoadMeasFile = item(Files, "Load Measurements", &Form1::LoadMeasFile_Click);
  Exit = item(Files, "Exit", &Form1::Exit_Click);
  ToolItems = menuBar()->addMenu("Tools");
  CalKit = item(ToolItems, "Calibration Kit", &Form1::CalKit_Click);
  SetColour = item(ToolItems, "Colour Scheme", &Form1::SetColour_Click);
  HardwareID = item(ToolItems, "Hardware ID", &Form1::HardwareID_Click);
  Diagnostics = item(ToolItems, "Diagnostic Tests", &Form1::Diagnostics_Click);
  SaveEEPROM = item(ToolItems, "Back Up EEPROM", &Form1::SaveEEPROM_Click);
  RestoreEEPROM = item(ToolItems, "Restore EEPROM", &Form1::RestoreEEPROM_Click);
  ReStart = item(ToolItems, "Re-Start Program", &Form1::ReStart_Click);
  ViewLog = item(ToolItems, "View Log", &Form1::ViewLog_Click);
  Utilities = menuBar()->addMenu("Utilities");
  SigGen = item(Utilities, "Signal Generator", &Form1::SigGen_Click);
  P1dB = item(Utilities, "Gain Compression", &Form1::P1dB_Click);
  AMtoPMConversion = item(Utilities, "AM to PM", &Form1::AMtoPMConversion_Click);
  UserHelp = menuBar()->addMenu("Help");
  UsersGuide = item(UserHelp, "Users Guide", &Form1::UsersGuide_Click);
  About = item(UserHelp, "About", &Form1::About_Click);
}

void Form1::BuildStatusBar() {
  StatusBar1 = new PanelStatusBar(this, 7);
  setStatusBar(StatusBar1);
  static const char* const kText[7] = {"0000",         "1, 112.5 Kb/s", "UNCAL",      "P1 Level: 0dBm",
                                       "Temp 25 degC", "Sweep Off",     "29.9700 MHz"};
  static const char* const kTip[7] = {"HW S/N:",       "Serial Port, Rate", "Cal Status",
                                      "Test Signal Level", "Receiver Temp", "Sweep Status",
                                      "Frequency sweep step size"};
  for (int i = 1; i <= 7; ++i) {
    StatusBar1->SetPanel(i, kText[i - 1]);
    StatusBar1->SetPanelTip(i, kTip[i - 1]);
  }
}

void Form1::Wire() {
  StartMeasurement->Click = [this] { StartMeasurement_Click(); };
  StopMeasurement->Click = [this] { StopMeasurement_Click(); };
  AverOff->Click = [this] { AverOff_Click(); };
  AverOn->Click = [this] { AverOn_Click(); };
  SmoothOff->Click = [this] { SmoothOff_Click(); };
  SmoothOn->Click = [this] { SmoothOn_Click(); };
  DisplayData->Click = [this] { DisplayData_Click(); };
  DisplayMem_Data->Click = [this] { DisplayMem_Data_Click(); };
  MemoryMath->Click = [this] { MemoryMath_Click(); };
  SetDisplay->Click = [this] { SetDisplay_Click(); };
  SetEnhancement->Click = [this] { SetEnhancement_Click(); };
  SetCal->Click = [this] { SetCal_Click(); };
  SetMemory->Click = [this] { SetMemory_Click(); };
  Cursors->Click = [this] { Cursors_Click(); };
  LimiLines->Click = [this] { LimiLines_Click(); };
  SetDomain->Click = [this] { SetDomain_Click(); };
  Timer1.OnTimer = [this] { Timer1_Timer(); };
  Timer2.OnTimer = [this] { Timer2_Timer(); };
  Timer3.OnTimer = [this] { Timer3_Timer(); };
  PicGraph->MouseDown = [this](int b, double x, double y) { PicGraph_MouseDown(b, x, y); };
  PicGraph->MouseMove = [this](int b, double x, double y) { PicGraph_MouseMove(b, x, y); };
  PicGraph->MouseUp = [this](int b, double x, double y) { PicGraph_MouseUp(b, x, y); };
  PicGraph->Resized = [this] { PicGraph_Resize(); };
}

}  // namespace qv
