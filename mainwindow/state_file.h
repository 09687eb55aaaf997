#pragma once
// The settings-and-calibration state file ("calfile02"): the frequency plan,
// the calibration with its backup, the last measurement, the display
// channels, markers, cal kits, reference planes, time domain, colours,
// labels and the few window controls that hold settings.
//
// The reader accepts the three generations the program has written (the
// oldest ends after the labels, the second after the term backup); the
// writer writes the newest only.

#include <exception>
#include <string>

namespace qv {

class Forms;

// The whole file, records in their fixed order, CR LF line ends. Throws when
// the state cannot be written (a point count beyond the arrays); the caller
// then writes nothing.
std::string WriteCalFile(Forms& forms);

// Puts the file's values into the shared state field by field and brings the
// windows that show them up to date. Reports its own failures: a failure
// keeps everything read before it, and what it does next depends on how far
// the file had got (see the stages in the source). Never throws.
void ReadCalFile(Forms& forms, std::string data);

// The text a failure of loading or saving shows to the user.
std::string DescribeFailure(const std::exception& e);

}  // namespace qv
