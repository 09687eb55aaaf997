#pragma once
// The main window: the graph picture, the run controls, the settings buttons,
// the menus, the seven-panel status bar and the three timers. It also holds
// the serial-port object every instrument conversation goes through.

#include <memory>
#include <vector>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "platform/serial_port.h"

namespace qv {

// The controls, menus, status bar and timers are the registry's view of the
// main window; the code behind them is here.
class Form1 : public MainWindow {
 public:
  explicit Form1(Forms& forms);
  ~Form1() override;

  // The serial-port object every instrument conversation goes through.
  std::unique_ptr<SerialPort> MSComm1;

  // Run controls and timers.
  void StartMeasurement_Click();
  void StopMeasurement_Click();
  void AverOff_Click();
  void AverOn_Click();
  void SmoothOff_Click();
  void SmoothOn_Click();
  void DisplayData_Click();
  void DisplayMem_Data_Click();
  void MemoryMath_Click();
  void Timer1_Timer();
  void Timer2_Timer();
  void Timer3_Timer();
  void PicGraph_MouseDown(int button, double x, double y);
  void PicGraph_MouseMove(int button, double x, double y);
  void PicGraph_MouseUp(int button, double x, double y);
  void PicGraph_Resize();

  // Commands of the buttons and menus.
  void SetDisplay_Click();
  void SetEnhancement_Click();
  void SetCal_Click();
  void SetMemory_Click();
  void Cursors_Click();
  void LimiLines_Click();
  void SetDomain_Click();
  void LoadCal_Click();
  void SaveCal_Click();
  void Printgraphics_Click();
  void SaveGraphics_Click();
  void UserLabel_Click();
  void SaveMeasurements_Click();
  void LoadMeasFile_Click();
  void Exit_Click();
  void CalKit_Click();
  void SetColour_Click();
  void HardwareID_Click();
  void Diagnostics_Click();
  void SaveEEPROM_Click();
  void RestoreEEPROM_Click();
  void ReStart_Click();
  void ViewLog_Click();
  void SigGen_Click();
  void P1dB_Click();
  void AMtoPMConversion_Click();
  void UsersGuide_Click();
  void About_Click();

  // Start-up, re-start and shutdown.
  void Form_Load();
  // The start-up's last steps, once the periodic job runs: the identity
  // reads, the log entry and the saved state. False, with nothing after the
  // reads done, when the instrument gives no serial number.
  bool StartWithInstrument();
  // The periodic job heard an instrument that failed to respond at start-up:
  // the start-up is finished now, with the saved state, as it would have been.
  void InstrumentAnswered();
  void ScaleFormToScreen();
  // The scaling for a screen of the given size in pixels.
  void ScaleFormToScreenSize(QSize screen);
  void SetDefaults();
  void ReadSerialNumber(std::int16_t& serial);
  void ReadFirmwareVersion(std::string& version);
  void ShutDown();
  // Sends every setting the instrument holds and the program relies on, as
  // the program has them: the plan (each point's record, its port-1 level
  // code with it), the averaging count, the dwell, the receiver's 20 MHz
  // offset record with fresh offsets, and the receiver mode of the
  // calibration in force. Stops at the first that goes unanswered.
  void RestoreInstrumentSettings();
  // Sends the plan in force; an instrument that is back gets it from the
  // re-link, with every other setting it lost.
  void SendPlan();

  Forms& forms() override { return forms_; }
  SerialLink& link() override { return link_; }
  Engine& engine() override { return engine_; }

  // Ends the program (tests replace it).
  std::function<void()> EndProgram;
  // The system beep (tests replace it).
  std::function<void()> Beep;
  // Re-Start chosen during a sweep: the start-up runs once the sweep loop
  // has returned, never inside it.
  bool RestartRequested = false;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BuildStatusBar();
  void Wire();
  // Puts every control of the design table at its place for the current
  // scale, with the room the window has beyond its scaled design size going
  // to the graph.
  void PlaceControls(QSize area);
  // Scales the window and its controls by the factors (each at least 1).
  void ApplyScale(float kx, float ky);

  // A control's design place in twips within its container.
  struct DesignPlace {
    QWidget* control;
    int left, top, width, height;
  };
  std::vector<DesignPlace> design_;
  // Start-up ended before it loaded the saved state (or found there was
  // none): what is in memory did not come from the state file, so Exit
  // leaves the file alone.
  bool keepStateFile_ = false;
  // Start-up ended at an instrument that did not respond; the periodic job
  // finishes it when the instrument answers.
  bool awaitingInstrument_ = false;
  float placeScaleX_ = 1, placeScaleY_ = 1;

  Forms& forms_;
  SerialLink link_;
  std::unique_ptr<DisplayConverter> display_;
  Engine engine_;
};

// The main window behind the registry's view of it (the program's registry
// holds a Form1), for the main window's own code.
inline Form1& MainForm(Forms& forms) { return static_cast<Form1&>(forms.form1()); }

}  // namespace qv
