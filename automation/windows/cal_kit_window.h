#pragma once
// The library's cal-kit window ("Calibration Kit Parameters"): the kits of
// both ports of its context. Typed values take effect with Apply; a kit file
// loaded here is in use at once. The window shows the kits in use each time
// it opens, so a kit loaded or saved by name in between is what it shows.
// The kit-file readers, the standard-data reader and the rules for typed
// values are the program's (calibration/kit_files.h).

#include <cstdint>
#include <memory>
#include <string>

#include "automation/context.h"
#include "calibration/kit_editor.h"
#include "calibration/kit_port_frame.h"
#include "platform/controls.h"

class QCloseEvent;

namespace qv::lib {

// Titles and texts of the window's messages.
inline constexpr const char* kCalKitTitle = "Cal Kit";
inline constexpr const char* kPort2LoadDataPrompt =
    "Port 2 kit load data ticked. You will now be prompted for a file holding the data";
inline constexpr const char* kNoLoadDataWarning = "Warning: No Load Data Found";
// Messages without a title of their own carry the library's name.
inline constexpr const char* kLibraryTitle = "Quorlink2";

class CalKitForm : public Window {
 public:
  explicit CalKitForm(Context& context);

  TextBox* Text1;                             // port-1 kit name
  OptionButton* Option2;                      // port 1 male
  OptionButton* Option1;                      // port 1 female
  TextBox* Text2;                             // port-1 offset, mm
  TextBox *Text4, *Text5, *Text6, *Text7;     // port-1 open C0..C3
  CheckBox* Check1;                           // port-1 load data
  TextBox* Text3;                             // port-2 kit name
  OptionButton* Option4;                      // port 2 male
  OptionButton* Option3;                      // port 2 female
  TextBox* Text8;                             // port-2 offset, mm
  TextBox *Text9, *Text10, *Text11, *Text12;  // port-2 open C0..C3
  CheckBox* Check2;                           // port-2 load data
  CheckBox* Check3;                           // through data of the port-1 kit (shown, not typed)
  CommandButton* Command4;                    // Apply
  CommandButton* Command1;                    // Load P1 Kit
  CommandButton* Command5;                    // Load P2 Kit
  CommandButton* Command2;                    // Cal Kit Editor
  CommandButton* Command3;                    // Exit

  // Fills the boxes from the kits in use.
  void Form_Load();
  void Command4_Click();
  void Command1_Click();
  void Command5_Click();
  // Shows the kit editor modally (kit files are composed there).
  void Command2_Click();
  void Command3_Click();
  // A 101-row load-standard file chosen in an open dialog into that port's
  // table: 0 when read, 1 when cancelled or refused (the table unchanged).
  std::int16_t ImportLoadDataPort1();
  std::int16_t ImportLoadDataPort2();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  KitPortBoxes Port1();
  KitPortBoxes Port2();
  void AskForPort2LoadData();
  Context& context_;
  std::unique_ptr<NewCalKit> editor_;
};

// SelectKit with "?": "Error" without an instrument; otherwise the window is
// shown modally (unattended: its load step, which only fills the boxes, and
// Exit, which only hides it) and the reply is "OK" once it is closed.
std::string ShowCalKitWindow(Context& context);

}  // namespace qv::lib
