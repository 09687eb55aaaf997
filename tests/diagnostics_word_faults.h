#pragma once
// Stray bytes in the level words of a hardware diagnostics run, shared by
// the program's and the library's diagnostics tests: both runs read the
// words in the same order.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/faults.h"

namespace qv::testing {

// One reading of a run with a byte that is not the instrument's in its word.
struct StrayWordCase {
  const char* word;
  // The word's reading in the run: "Y2"/"Y3" 1-7 in the level steps, 8-10 in
  // the receiver levels, 11-13 in the crosstalk test; "Y0"/"Y1" 1-3.
  int nth;
  // The stray byte comes after this many bytes of the word.
  std::size_t at;
};

inline const std::vector<StrayWordCase>& StrayWordCases() {
  static const std::vector<StrayWordCase> cases = {
      {"Y2", 1, 2}, {"Y3", 4, 1}, {"Y2", 9, 2}, {"Y0", 1, 1}, {"Y1", 3, 2}, {"Y3", 12, 2}, {"Y2", 13, 1},
  };
  return cases;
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
