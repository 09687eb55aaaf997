#include "tools/signal_generator.h"

#include <algorithm>

#include "forms/forms.h"
#include "forms/main_window.h"
#include "link/engine.h"
#include "link/sweep_table.h"
#include "platform/legacy_format.h"
#include "platform/messages.h"
#include "tools/scratch_record.h"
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
  for (int p = 0; p < kLevels; ++p) Combo1->AddItem(p == 0 ? "0" : "-" + std::to_string(p));
  Combo1->SetListIndex(0);
}

void FreqGen::Command1_Click() {
  MainWindow& main = forms_.form1();
  Engine& e = main.engine();
  Settings& set = e.s.settings;
  main.Timer1.SetEnabled(false);

  const CwFrequency cw = CwFrequencyFromText(Text1->Text());
  const float f = cw.hz;
  if (!cw.refusal.empty()) MsgBox(cw.refusal, MsgButtons::OK, MsgStyle::Exclamation, kTitle);
  Text1->SetText(Format(static_cast<double>(f) / 1e6, "###0.0000"));

  const double kept = set.Port1Level;
  set.Port1Level = -Combo1->ListIndex();
  auto fail = [&] {
    set.Port1Level = kept;
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, kTitle);
  };

  e.link.EnsurePortOpen();
  ComputeSynthWords(f, 0, set.Port1Level, e.s.instrument);
  e.link.CheckReady();
  if (e.link.NoResponse()) return fail();
  WriteSweepRecordZero(e);
  e.link.CheckReady();
  if (e.link.NoResponse()) return fail();
  SendCwAtPointZero(e);

  // Record 0 back to the plan's start at the plan's level.
  set.Port1Level = kept;
  ComputeSynthWords(set.StartFreq, 0, set.Port1Level, e.s.instrument);
  e.link.CheckReady();
  if (e.link.NoResponse()) return fail();
  WriteSweepRecordZero(e);
}

void FreqGen::Command2_Click() {
  forms_.state.run.SignalGenMode = kFalse;
  forms_.form1().Timer1.SetEnabled(true);
  hide();
}

}  // namespace qv
