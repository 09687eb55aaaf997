/*
 * Builds the save/load calibration window and the two dialog-driven actions its buttons run. Each
 * action asks the dialog layer for a file name, starting in the library folder with the
 * calibration filter chosen. It then hands that name to LoadCalFile or SaveCalFile. Any reply
 * other than "OK", or the text of a thrown exception, is shown as an exclamation box under the
 * action's title. A cancelled dialog returns with no message.
 */
#include "automation/windows/save_load_window.h"

#include <QVBoxLayout>
#include <exception>

#include "automation/cal_file.h"
#include "platform/data_folder.h"
#include "platform/messages.h"

namespace qv::lib {

namespace {

FileDialogRequest CalFileRequest(const char* title) {
  FileDialogRequest r;
  r.title = title;
  r.filter = "All Files (*.*)|*.*|cal_files(*.cal)|*.cal|";
  // Picks the cal_files pair, the second in the filter string, so the dialog opens showing only
  // calibration files.
  r.filterIndex = 2;
  // A folder that does not exist yet would open the dialog one level up,
  // with the folder's name offered as the file name.
  EnsureFolder(LibraryFolder());
  r.initialDir = LibraryFolder().string();
  return r;
}

void ShowFailure(const std::string& reply, const char* title) {
  // The reply itself is the message text; "OK" is the only reply that shows nothing.
  if (reply != "OK") MsgBox(reply, MsgButtons::OK, MsgStyle::Exclamation, title);
}

}  // namespace

void LoadCalibrationFromDialog(Context& c) {
  try {
    const std::optional<std::string> name = Messages().OpenFileName(CalFileRequest("Load Cal"));
    if (!name) return;
    ShowFailure(LoadCalFile(c, *name), "Load Cal");
  } catch (const std::exception& e) {
    // A throw from the dialog or from the file code becomes a box under the same title instead of
    // leaving the button's Click.
    ShowFailure(e.what(), "Load Cal");
  }
}

void SaveCalibrationFromDialog(Context& c) {
  try {
    // The dialog asks before an existing file is replaced.
    const std::optional<std::string> name = Messages().SaveFileName(CalFileRequest("Save Cal"));
    if (!name) return;
    ShowFailure(SaveCalFile(c, *name), "Save Cal");
  } catch (const std::exception& e) {
    ShowFailure(e.what(), "Save Cal");
  }
}

SaveLoad::SaveLoad(Context& context) : Window("Save / Load calibration") {
  Frame1 = new Frame("Select", this);
  Command1 = new CommandButton("Load Calibration", Frame1);
  Command2 = new CommandButton("Save Calibration", Frame1);
  Command3 = new CommandButton("Exit", Frame1);
  auto* f = new QVBoxLayout(Frame1);
  for (QWidget* w : std::initializer_list<QWidget*>{Command1, Command2, Command3}) f->addWidget(w);
  auto* l = new QVBoxLayout(this);
  l->addWidget(Frame1);
  setMinimumWidth(280);

  // The buttons hold the context by reference, so the context must outlive this window.
  Command1->Click = [&context] { LoadCalibrationFromDialog(context); };
  Command2->Click = [&context] { SaveCalibrationFromDialog(context); };
  // Exit only hides the window; the object and its controls stay as they are.
  Command3->Click = [this] { hide(); };
}

}  // namespace qv::lib
