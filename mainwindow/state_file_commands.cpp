#include "mainwindow/state_file_commands.h"

#include "mainwindow/forms.h"

namespace qv {

// The state file and the markers window complete these.
void LoadDefaultCal(Forms&) {}
bool SaveDefaultCal(Forms&) { return true; }
void ShowCalKitValues(Forms&) {}
void MarkersFormLoad(Forms&) {}

}  // namespace qv
