#pragma once
// Reading a Touchstone file into the memory traces: the option line, the
// data lines, the conversion to real/imaginary pairs, renormalisation of
// 10..200 ohm data to 50 ohm, and the spline onto the sweep's frequencies.

#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "link/state.h"

namespace qv {

// Every file the program writes reads back: its exports hold one line per
// sweep point, up to the instrument's 1024.
constexpr int kTouchstoneMaxRows = kMaxPoints;
// Far more than 1024 data lines and their comments ever take.
constexpr std::size_t kTouchstoneMaxBytes = std::size_t{64} << 20;

// Rows 0..1023; column 0 the frequency in Hz, columns 1..8 the values of a
// data line in file order (after conversion: S11, S21, S12, S22 as re/im).
using TouchstoneTable = std::array<std::array<float, 9>, kTouchstoneMaxRows>;

inline constexpr const char* kTooManyPoints = "Too many points (more than 1024)";

// A file the reader cannot take; what() is the error's description.
class TouchstoneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TouchstoneFile {
  float multiplier = 1;     // 1e9 GHZ, 1e6 MHZ, 1000 KHZ, else 1
  std::string format;       // "MA", "DB", anything else real/imaginary
  double resistance = 0;    // R of the option line, 0 without one
  int last = -1;            // index of the last point read
  int valueCount = 0;       // values on the last data line accepted
  std::string fileType;     // "1", "21", "2" or empty
};

// Reads the option line and the data lines into the table (rows 0..last);
// throws TouchstoneError for what the file cannot hold (kTooManyPoints for
// more than kTouchstoneMaxRows data lines) and for a file without a data line.
TouchstoneFile ReadTouchstone(std::string_view content, TouchstoneTable& table);

// The value of pi the magnitude/angle conversions work with. The
// automation library's reader of embedding networks converts dB/angle pairs
// with a longer one (kLongPi); it passes it in.
inline constexpr double kShortPi = 3.1415927;
inline constexpr double kLongPi = 3.14159265;

// Magnitude (or dB) and angle in degrees to real/imaginary: the angle is
// folded into 0..90 degrees by its quadrant and the signs put back.
void MagAngleToReIm(double m, double angleDeg, double& re, float& im, double pi = kShortPi);
void DbAngleToReIm(double db, double angleDeg, double& re, float& im, double pi = kShortPi);

// Value pairs to real/imaginary as the option line's format says; dbAnglePi
// is the pi of the dB/angle conversion.
void ConvertPairs(const TouchstoneFile& f, TouchstoneTable& table, double dbAnglePi = kShortPi);

// Step 6 and 7 of a load: value pairs to real/imaginary, then the change
// from the file's reference impedance to 50 ohm where it applies.
void ConvertTouchstone(const TouchstoneFile& f, TouchstoneTable& table);

// Splines one parameter of the table onto channel ch's memory trace and
// marks it stored; redraw runs after each stored trace.
void StoreIntoMemory(State& s, int ch, const std::string& param, int last, const TouchstoneTable& table);

// The channels of the layout each take the file's data for the parameter
// they show.
void StoreByLayout(State& s, const TouchstoneFile& f, const TouchstoneTable& table,
                   const std::function<void()>& redraw);

}  // namespace qv
