/*
 * Drives the signal-generator window. The constructor wires both buttons to their handlers and
 * fills the level list through Form_Load. Command1 turns the typed text into a CW frequency, shows
 * the value it will use, and outputs it through record 0 at the chosen level. Command2 hides the
 * window.
 */
#include "automation/windows/signal_generator_window.h"

#include <string>

#include "automation/engine.h"
#include "link/instrument_reads.h"
#include "link/point_zero.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/service_limits.h"

namespace qv::lib {

namespace {
constexpr const char* kTitle = "Signal Gen";
constexpr int kLevels = 21;
}  // namespace

FreqGen::FreqGen(Context& context) : context_(context) {
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void FreqGen::Form_Load() {
  // Entry p reads -p, so list index p stands for -p dBm; Command1_Click relies on this when it
  // negates the index.
  for (int p = 0; p < kLevels; ++p) Combo1->AddItem(p == 0 ? "0" : "-" + std::to_string(p));
  Combo1->SetListIndex(0);
}

void FreqGen::Command1_Click() {
  const CwFrequency cw = CwFrequencyFromText(Text1->Text());
  if (!cw.refusal.empty()) MsgBox(cw.refusal, MsgButtons::OK, MsgStyle::Exclamation, kTitle);
  // Even after a refusal the box shows the clamped cw.hz that is then output, e.g. 4000 becomes
  // 3080.0000.
  Text1->SetText(Format(static_cast<double>(cw.hz) / 1e6, "###0.0000"));
  // An empty selection would read as +1 dBm, above the instrument's range:
  // it stands for the list's first entry, 0 dBm.
  const int index = Combo1->ListIndex();
  const auto level = static_cast<std::int16_t>(index < 0 ? 0 : -index);
  if (OutputCwAtRecordZero(LibraryExchange(context_), context_.state->shared, cw.hz, level) != CwOutcome::Running)
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, kTitle);
}

void FreqGen::Command2_Click() { hide(); }

}  // namespace qv::lib
