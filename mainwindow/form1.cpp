#include "mainwindow/form1.h"

#include <QApplication>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>
#include <cstdio>
#include <cmath>
#include <cstdlib>

#include "link/sweep_table.h"
#include "mainwindow/program_forms.h"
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
  // plugged in again, or another one put in its place) holds none of the
  // settings it was sent: it gets them all again before anything is
  // measured, also when the last load of the plan failed (an Apply that met
  // another model on the port).
  link_.Relinked = [this] { RestoreInstrumentSettings(); };
  Beep = [] { QApplication::beep(); };
  BuildControls();
  BuildMenus();
  BuildStatusBar();
  Wire();
  // Designed for a 1024 x 768 screen.
  ApplyScale(1, 1);
  // The other windows open on the screen that shows this one.
  SetMainWindow(this);
}

Form1::~Form1() = default;

void Form1::BuildControls() {
  auto* central = new QWidget(this);
  PicGraph = new PictureBox(central);

  Measurement = new Frame("Measurement", central);
  StartMeasurement = new CommandButton("START", Measurement, "Click to start sweep measurements");
  StopMeasurement = new CommandButton("STOP", Measurement, "Click to stop sweep measurements");
  AveragingCtrl = new Frame("Averaging", central);
  AverOff = new OptionButton("Off", AveragingCtrl, "Turn averaging off");
  AverOn = new OptionButton("On", AveragingCtrl, "Turn averaging on");
  SmootCtrl = new Frame("Smoothing", central);
  SmoothOff = new OptionButton("Off", SmootCtrl, "Turn smoothing off");
  SmoothOn = new OptionButton("On", SmootCtrl, "Turn smoothing on");
  DisplaySelect = new Frame("Display", central);
  DisplayData = new OptionButton("Data", DisplaySelect, "Display data only");
  DisplayMem_Data = new OptionButton("Data and Memory", DisplaySelect, "Display data and memory");
  MemoryMath = new OptionButton("Memory Math", DisplaySelect, "Display result of vector math");
  SetParameters = new Frame("Set Parameters", central);
  Cursors = new CommandButton("Markers", SetParameters, "Click to set markers");
  LimiLines = new CommandButton("Limit Lines", SetParameters, "Click to set limit lines");
  SetDomain = new CommandButton("TD Options", SetParameters, "Click to set time domain parameters");
  // These four sit on the window over the frame, so they come after it.
  SetDisplay = new CommandButton("Display", central, "Click to set display parameters");
  SetEnhancement =
      new CommandButton("Enhancement", central, "Click to set measurement enhancement paramaters");
  SetCal = new CommandButton("Calibration", central, "Click to set calibration parameters");
  SetMemory = new CommandButton("Memory", central, "Click to set memory options");

  // Left and top in twips (15 to a pixel) within the container, for a
  // 1024 x 768 screen; the sizes are chosen so that neighbours do not meet.
  design_ = {
      {PicGraph, 360, 240, 14640, 7920},
      {Measurement, 360, 8280, 2640, 1680},
      {StartMeasurement, 240, 480, 990, 720},
      {StopMeasurement, 1320, 480, 990, 720},
      {AveragingCtrl, 3120, 8280, 1440, 1680},
      {AverOff, 240, 480, 1080, 360},
      {AverOn, 240, 960, 1080, 360},
      {SmootCtrl, 4680, 8280, 1560, 1680},
      {SmoothOff, 240, 480, 1200, 360},
      {SmoothOn, 240, 840, 1200, 360},
      {DisplaySelect, 6360, 8280, 2145, 1680},
      {DisplayData, 240, 360, 1890, 360},
      {DisplayMem_Data, 240, 720, 1890, 360},
      {MemoryMath, 240, 1080, 1890, 360},
      {SetParameters, 8520, 8280, 6480, 1680},
      {SetDisplay, 8760, 8640, 1560, 480},
      {SetEnhancement, 8760, 9240, 1560, 480},
      {SetCal, 10440, 8640, 1560, 480},
      {SetMemory, 10440, 9240, 900, 480},
      {SetDomain, 2880, 960, 1320, 480},
      {Cursors, 4320, 360, 1560, 480},
      {LimiLines, 4320, 960, 1560, 480},
  };
  // The places are pixels of the design screen, so the captions' size is
  // pixels too: the design's 8 points at 96 dots per inch, which every
  // caption fits inside its control and frame.
  QFont captions = font();
  captions.setPixelSize(11);
  for (const DesignPlace& d : design_)
    if (d.control != PicGraph) d.control->setFont(captions);
  setCentralWidget(central);
  central->installEventFilter(this);
}

namespace {
constexpr double kTwipsPerPixel = 15;
// The window's area between the menus and the status bar, in twips.
constexpr double kDesignWidth = 15360, kDesignAreaHeight = 10080;
int Pixels(double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); }
}  // namespace

void Form1::ApplyScale(float kx, float ky) {
  placeScaleX_ = kx;
  placeScaleY_ = ky;
  const QSize area(Pixels(kDesignWidth * kx), Pixels(kDesignAreaHeight * ky));
  PlaceControls(area);
  resize(area.width(), area.height() + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void Form1::PlaceControls(QSize area) {
  const QSize designed(Pixels(kDesignWidth * placeScaleX_), Pixels(kDesignAreaHeight * placeScaleY_));
  // A window made larger or smaller than its scaled design size gives the
  // difference to the graph; the controls below it keep to the bottom edge.
  const int dx = area.width() - designed.width(), dy = area.height() - designed.height();
  for (const DesignPlace& d : design_) {
    QRect r(Pixels(d.left * placeScaleX_), Pixels(d.top * placeScaleY_), Pixels(d.width * placeScaleX_),
            Pixels(d.height * placeScaleY_));
    if (d.control == PicGraph) r.setSize((r.size() + QSize(dx, dy)).expandedTo(QSize(1, 1)));
    else if (d.control->parentWidget() == centralWidget()) r.translate(0, dy);
    d.control->setGeometry(r);
  }
}

bool Form1::eventFilter(QObject* watched, QEvent* e) {
  if (watched == centralWidget() && e->type() == QEvent::Resize)
    PlaceControls(static_cast<QResizeEvent*>(e)->size());
  return QMainWindow::eventFilter(watched, e);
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
