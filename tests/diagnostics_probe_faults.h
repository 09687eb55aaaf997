#pragma once
// A hardware diagnostics run whose instrument falls silent at one ready
// probe after it changed sweep record 0 or the port-1 levels, shared by the
// program's and the library's diagnostics tests: both runs make the same
// changes in the same order.

#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/faults.h"

namespace qv::testing {

// The frequencies the lock test leaves in record 0.
inline const std::vector<double>& LockTestFrequencies() {
  static const std::vector<double> f = {3e6, 1e9, 1.5e9, 3e9};
  return f;
}

// The probe the instrument falls silent at: the `probe`-th after the run's
// `nth` change of kind `change` ("W": record 0 written, "N": the levels), or
// with `probe` 0 the last one before the change after it (the probe in
// front of record 0 put back, when the change was the lock test's scratch
// record). No `change`: no fault.
struct SilentProbe {
  const char* change;
  int nth;
  int probe;
};

// The kind of change a command makes: "W" for a record written to
// sweep-memory address 2, "N" for the levels; empty for anything else.
inline std::string ChangeOf(const emu::ReceivedCommand& c) {
  if (c.name == "N") return "N";
  if (c.name == "W" && c.args.size() >= 3 && c.args[0] == 22 && c.args[1] == 0 && c.args[2] == 2) return "W";
  return {};
}

// The number (from 1) among the run's ready probes of the one `p` names, in
// the commands of a run without faults; 0 when there is none.
inline int ProbeNumber(const std::vector<emu::ReceivedCommand>& run, const SilentProbe& p) {
  if (!p.change) return 0;
  int probes = 0, changes = 0, since = -1;
  for (const emu::ReceivedCommand& c : run) {
    const std::string change = ChangeOf(c);
    if (!change.empty()) {
      if (since > 0 && p.probe == 0) return probes;
      if (change == p.change && ++changes == p.nth) since = 0;
    } else if (c.name == "Q") {
      ++probes;
      if (since >= 0 && ++since == p.probe) return probes;
    }
  }
  return 0;
}

// The instrument leaves the run's `number`-th ready probe unanswered, and
// takes nothing it is sent until it answers one again: its sweep memory is
// then what it was at the silent probe. Clear() (or the end of the object)
// ends the fault, and the deafness if it still lasts.
class SilentAndDeaf {
 public:
  SilentAndDeaf(emu::Emulator& emu, int number) : emu_(emu), number_(number) {
    if (number_ == 0) return;
    emu_.addFault(emu::Fault::noReply("Q", 1).skipping(number_ - 1));
    emu_.setCommandObserver([this](const emu::ReceivedCommand& c) {
      if (c.name != "Q") return;
      ++probes_;
      if (probes_ == number_) memory_ = emu_.sweepMemory();
      if (probes_ == number_ + 1) emu_.writeSweepMemory(0, memory_);
    });
  }
  ~SilentAndDeaf() { Clear(); }
  SilentAndDeaf(const SilentAndDeaf&) = delete;
  SilentAndDeaf& operator=(const SilentAndDeaf&) = delete;

  // Call with the emulator settled.
  void Clear() {
    if (number_ == 0) return;
    emu_.setCommandObserver(nullptr);
    emu_.clearFaults();
    if (probes_ == number_) emu_.writeSweepMemory(0, memory_);
    // Whether the silent probe came at all.
    reached_ = probes_ >= number_;
    number_ = 0;
  }
  bool Reached() const { return reached_; }

 private:
  emu::Emulator& emu_;
  int number_;
  int probes_ = 0;
  bool reached_ = true;
  std::vector<std::uint8_t> memory_;
};

}  // namespace qv::testing
