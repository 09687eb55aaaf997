#pragma once
// Stray bytes in the level words of a hardware diagnostics run, shared by
// the program's and the library's diagnostics tests: both runs read the
// words in the same order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/faults.h"
#include "tools/diagnostics_layout.h"

namespace qv::testing {

// One reading of a run with a byte that is not the instrument's in its word.
struct StrayWordCase {
  const char* word;
  // The word's reading in the run: "Y2"/"Y3" 1-7 in the level steps, 8-10 in
  // the receiver levels, 11-13 in the crosstalk test; "Y0"/"Y1" 1-3.
  int nth;
  // The stray byte comes after this many bytes of the word.
  std::size_t at;
  // The result box of the test the reading was taken for.
  TextBox* DiagnosticsLayout::*box;
};

// The result boxes in the order of the tests.
inline const std::vector<TextBox* DiagnosticsLayout::*>& DiagnosticsBoxes() {
  static const std::vector<TextBox* DiagnosticsLayout::*> boxes = {
      &DiagnosticsLayout::Text1, &DiagnosticsLayout::Text3, &DiagnosticsLayout::Text4, &DiagnosticsLayout::Text5,
      &DiagnosticsLayout::Text6};
  return boxes;
}

inline const std::vector<StrayWordCase>& StrayWordCases() {
  constexpr auto levels = &DiagnosticsLayout::Text3;
  constexpr auto receivers = &DiagnosticsLayout::Text4;
  constexpr auto crosstalk = &DiagnosticsLayout::Text5;
  static const std::vector<StrayWordCase> cases = {
      {"Y2", 1, 2, levels},     {"Y3", 4, 1, levels},     {"Y2", 9, 2, receivers}, {"Y0", 1, 1, receivers},
      {"Y1", 3, 2, receivers},  {"Y3", 12, 2, crosstalk}, {"Y2", 13, 1, crosstalk},
  };
  return cases;
}

// A run that ended at the case's reading: "No Response" in the box of the
// test that met it, and the boxes of the tests after it as before the run.
inline ::testing::AssertionResult EndedAtTheRefusedReading(const DiagnosticsLayout& w, const StrayWordCase& c) {
  const std::vector<TextBox* DiagnosticsLayout::*>& boxes = DiagnosticsBoxes();
  auto met = std::find(boxes.begin(), boxes.end(), c.box);
  if ((w.*c.box)->Text() != "No Response")
    return ::testing::AssertionFailure() << "the box of the test reads \"" << (w.*c.box)->Text() << "\"";
  for (auto b = met + 1; b != boxes.end(); ++b)
    if ((w.**b)->Text() != " -")
      return ::testing::AssertionFailure() << "box " << (b - boxes.begin()) << " of a later test reads \""
                                           << (w.**b)->Text() << "\"";
  return ::testing::AssertionSuccess();
}

// Arms the case's stray byte for the nth reply to its word from now on. The
// caller clears the emulator's command observer afterwards.
inline void ArmStrayWord(emu::Emulator& emu, const StrayWordCase& c) {
  const auto arm = [&emu, c] { emu.addFault(emu::Fault::strayInReply(c.word, c.at, {0x01})); };
  if (c.nth == 1) arm();
  auto seen = std::make_shared<int>(0);
  emu.setCommandObserver([seen, arm, c](const emu::ReceivedCommand& cmd) {
    if (cmd.name == c.word && ++*seen == c.nth - 1) arm();
  });
}

}  // namespace qv::testing
