/*
 * Window that picks a Touchstone file and loads it into the memory traces. The file is read whole,
 * parsed with table_, converted, and stored according to the display's channel layout. The graphs
 * are then redrawn through the callback StoreByLayout receives. Any exception on the way becomes
 * one message box.
 */
#include "traces/load_meas.h"

#include <QVBoxLayout>
#include <filesystem>

#include "forms/forms.h"
#include "link/frontend.h"
#include "platform/atomic_file.h"
#include "platform/data_folder.h"
#include "platform/messages.h"

namespace qv {

LoadMeas::LoadMeas(Forms& forms) : Window("Load Touchstone Data"), forms_(forms) {
  auto* frame = new Frame("Load Data to Memory ", this);
  Command1 = new CommandButton("Select Data File", frame);
  Command2 = new CommandButton("Close", frame);
  auto* fv = new QVBoxLayout(frame);
  fv->addWidget(Command1);
  fv->addWidget(Command2);
  auto* v = new QVBoxLayout(this);
  v->addWidget(frame);
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
}

void LoadMeas::Command1_Click() {
  FileDialogRequest r;
  r.initialDir = ProgramFolder().string();
  r.filter = "All Files (*.*)|*.*|spara_files(*.s?p)|*.s?p|";
  // Index 2 is the second filter pair, the .s?p pattern.
  r.filterIndex = 2;
  const std::optional<std::string> name = Messages().OpenFileName(r);
  if (!name) return;
  try {
    const std::filesystem::path path(*name);
    const std::optional<std::string> content = ReadWholeFile(path, kTouchstoneMaxBytes);
    // A failed read is reported as a missing folder only when the path names a parent that is not
    // a directory. A bare file name counts as "File not found".
    if (!content) {
      const bool folder = !path.has_parent_path() || std::filesystem::is_directory(path.parent_path());
      throw TouchstoneError(folder ? "File not found" : "Path not found");
    }
    TouchstoneFile f = ReadTouchstone(*content, table_);
    ConvertTouchstone(f, table_);
    StoreByLayout(forms_.state, f, table_, [this] { forms_.frontend().RedrawGraphs(true); });
  } catch (const std::exception& e) {
    MsgBox(std::string("Invalid data. Check data is in Touchstone format.") + e.what(), MsgButtons::OK,
           MsgStyle::Exclamation, "Load Data");
  }
}

void LoadMeas::Command2_Click() { hide(); }

}  // namespace qv
