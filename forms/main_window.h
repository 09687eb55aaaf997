#pragma once
// The main window as the other windows reach it: the graph picture, the run
// controls, the settings buttons, the menus, the seven-panel status bar, the
// three timers, and the link and engine every instrument conversation goes
// through. The main window's own code (its handlers, start-up and shutdown)
// lives with the main window.

#include <QMainWindow>

#include "link/engine.h"
#include "link/serial_link.h"
#include "platform/controls.h"

class QAction;
class QMenu;

namespace qv {

class Forms;

class MainWindow : public QMainWindow {
 public:
  // Graph picture and run controls.
  PictureBox* PicGraph;
  Frame* Measurement;
  CommandButton* StartMeasurement;
  CommandButton* StopMeasurement;
  Frame* AveragingCtrl;
  OptionButton* AverOff;
  OptionButton* AverOn;
  Frame* SmootCtrl;
  OptionButton* SmoothOff;
  OptionButton* SmoothOn;
  Frame* DisplaySelect;
  OptionButton* DisplayData;
  OptionButton* DisplayMem_Data;
  OptionButton* MemoryMath;
  Frame* SetParameters;
  CommandButton* SetDisplay;
  CommandButton* SetEnhancement;
  CommandButton* SetCal;
  CommandButton* SetMemory;
  CommandButton* Cursors;
  CommandButton* LimiLines;
  CommandButton* SetDomain;

  Timer Timer1, Timer2, Timer3;
  PanelStatusBar* StatusBar1;

  // Menus.
  QMenu *Files, *ToolItems, *Utilities, *UserHelp;
  QAction *LoadCal, *SaveCal, *Printgraphics, *SaveGraphics, *UserLabel, *SaveMeasurements,
      *LoadMeasFile, *Exit;
  QAction *CalKit, *SetColour, *HardwareID, *Diagnostics, *SaveEEPROM, *RestoreEEPROM, *ReStart, *ViewLog;
  QAction *SigGen, *P1dB, *AMtoPMConversion;
  QAction *UsersGuide, *About;

  virtual Forms& forms() = 0;
  virtual SerialLink& link() = 0;
  virtual Engine& engine() = 0;
};

}  // namespace qv
