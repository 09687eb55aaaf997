/*
 * Apply checks the typed frequency, writes the rounded value back in MHz and sets port 1 to a
 * continuous wave at that frequency and the chosen level. Exit ends the mode and restarts the main
 * window's timer.
 */
#include "tools/signal_generator.h"

#include <algorithm>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/engine.h"
#include "link/instrument_reads.h"
#include "link/point_zero.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/service_limits.h"

namespace qv {

namespace {
constexpr const char* kTitle = "Signal Gen";
constexpr int kLevels = 21;
}  // namespace

FreqGen::FreqGen(Forms& forms) : forms_(forms) {
  Command1->Click = [this] { Command1_Click(); };
  Command2->Click = [this] { Command2_Click(); };
  Form_Load();
}

void FreqGen::Form_Load() {
  forms_.state.run.SignalGenMode = kTrue;
  // Holds 21 entries, "0" and then "-1" through "-20", so the list index is the level below 0 dBm.
  for (int p = 0; p < kLevels; ++p) Combo1->AddItem(p == 0 ? "0" : "-" + std::to_string(p));
  Combo1->SetListIndex(0);
}

void FreqGen::Command1_Click() {
  MainWindow& main = forms_.form1();
  Engine& e = main.engine();
  // The timer stays off after Apply; only Exit turns it back on.
  main.Timer1.SetEnabled(false);

  const CwFrequency cw = CwFrequencyFromText(Text1->Text());
  const float f = cw.hz;
  if (!cw.refusal.empty()) MsgBox(cw.refusal, MsgButtons::OK, MsgStyle::Exclamation, kTitle);
  // The box shows the frequency actually used, after rounding and limiting, not what was typed.
  Text1->SetText(Format(static_cast<double>(f) / 1e6, "###0.0000"));

  // The chosen level goes into the record only: Port1Level stays the plan's.
  const double level = -Combo1->ListIndex();
  e.link.EnsurePortOpen();
  if (OutputCwAtRecordZero(LinkExchange(e.link), e.s, f, level) != CwOutcome::Running)
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, kTitle);
}

void FreqGen::Command2_Click() {
  forms_.state.run.SignalGenMode = kFalse;
  forms_.form1().Timer1.SetEnabled(true);
  hide();
}

}  // namespace qv
