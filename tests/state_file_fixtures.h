#pragma once
// The small state files under tests/fixtures/state and edits on them by line.
// current.cal holds 2 points and a backup of 3; the two older generations are
// the same file cut where their generation ended.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/atomic_file.h"

namespace qv::testing {

// The build names the folder (QV_STATE_FIXTURES_DIR) for every test program
// that includes this header.
inline std::string StateFixture(const std::string& name) {
  const auto data = ReadWholeFile(std::filesystem::path(QV_STATE_FIXTURES_DIR) / name);
  if (!data) throw std::runtime_error("missing fixture " + name);
  return *data;
}

// Line numbers (from 1) of records in current.cal.
namespace line {
constexpr int kPlan = 2;           // NumPoints, FreqMultiplier, NumAverages, ...
constexpr int kLevels = 16;        // Port1Level, Level2Target, CalPortLevel, CalAverages, SmoothPercent
constexpr int kActive = 24;        // ActiveChannel, RedrawEvery
constexpr int kChannel1 = 53;      // Units of channel 1; its reference record follows
constexpr int kChannel2 = 71;
constexpr int kNewLimits = 261;    // the first of the six NewLimitsSet boxes
constexpr int kReverseTerms = 384; // the reverse terms, per point
constexpr int kColours = 410;
constexpr int kLabel = 417;
constexpr int kCalSweepChanged = 426;
constexpr int kCalPlan = 427;
constexpr int kBackup = 428;       // the term backup, per calibration point
constexpr int kThru = 482;         // ThruDataPresent, then the thru table
constexpr int kEnd = 592;          // "EOF"
}  // namespace line

inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The first `count` lines.
inline std::string FirstLines(const std::string& text, int count) {
  auto lines = SplitLines(text);
  lines.resize(static_cast<std::size_t>(count));
  return JoinLines(lines);
}

// Line `n` replaced.
inline std::string WithLine(const std::string& text, int n, const std::string& content) {
  auto lines = SplitLines(text);
  lines.at(static_cast<std::size_t>(n - 1)) = content;
  return JoinLines(lines);
}

}  // namespace qv::testing
