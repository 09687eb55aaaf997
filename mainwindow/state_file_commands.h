#pragma once
// Loading and saving the settings-and-calibration state, and bringing the
// windows that show loaded settings up to date.

#include <cstdint>

namespace qv {

class Forms;

// Reads "DefCal.cal" from the program folder; on failure reports it and
// restores the defaults.
void LoadDefaultCal(Forms& forms);
// Writes the current state to "DefCal.cal", creating the program folder when
// it is missing; false when it could not be saved (the previous file is then
// left as it was).
bool SaveDefaultCal(Forms& forms);
// After a load: sends a loaded plan to the instrument and shows the step,
// the port-1 level and the calibration type in the status bar and the
// calibration window.
void RefreshAfterLoad(Forms& forms);
// Shows display channel ch (1 to 4) in the display window.
void ShowChannelInDisplayPara(Forms& forms, std::int16_t ch);
// Shows the kit values in the cal-kit and calibration windows.
void ShowCalKitValues(Forms& forms);
// Fills the markers window from the marker table, creating it hidden when
// needed; an open window shows the loaded markers at once.
void MarkersFormLoad(Forms& forms);

}  // namespace qv
