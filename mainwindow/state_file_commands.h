#pragma once
// Loading and saving the settings-and-calibration state, and bringing the
// windows that show loaded settings up to date.

namespace qv {

class Forms;

// Reads "DefCal.cal" from the program folder; on failure reports it and
// restores the defaults.
void LoadDefaultCal(Forms& forms);
// Writes the current state to "DefCal.cal"; false when it could not be saved.
bool SaveDefaultCal(Forms& forms);
// Shows the kit values in the cal-kit and calibration windows.
void ShowCalKitValues(Forms& forms);
// Lets the markers window initialise itself from the loaded state.
void MarkersFormLoad(Forms& forms);

}  // namespace qv
