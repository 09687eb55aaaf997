#pragma once
// The library's calibration file ("RemoteCalFile02"): the plan, settings,
// kits and tables, the last corrected sweep and its derived buffers, the
// memory traces, every error term, the calibration's own plan with its
// backup terms, the limit segments and the system impedance.
//
// A write goes to a temporary file renamed into place, so a failed save
// never leaves half a file where a good one was. A load parses into a copy
// of the state and commits it only when the file is whole up to the backup
// terms: every record on its own line with its fields, every number finite,
// both plans ones the instrument can sweep. The trailing records (through
// table, impedance, renormalisation flag) may be missing or damaged, and the
// load keeps what came whole before them.

#include <string>

#include "automation/context.h"

namespace qv::lib {

inline constexpr const char* kCalFileHeader = "RemoteCalFile02";

// The file's text for the state.
std::string FormatCalFile(const LibraryState& st);

// Parses a file's text into `st`. False on a wrong header or a failure before
// the trailing records, with `st` partly written: callers pass a copy.
bool ParseCalFile(const std::string& text, LibraryState& st);

// "OK", or "Error writing file " and the failure's description.
std::string SaveCalFile(Context& c, const std::string& fileName);
// "OK" or "Error". After a load the instrument gets the averaging count and,
// when the file's plan was loaded, the plan.
std::string LoadCalFile(Context& c, const std::string& fileName);
// LoadCalFile by name for SelectCal: a failure is shown under "Load Cal" and
// answers "Error".
std::string RemoteLoadCal(Context& c, const std::string& fileName);

}  // namespace qv::lib
