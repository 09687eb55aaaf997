// The simple members, the plan member and the members not built yet.

#include "automation/cal_file.h"
#include "automation/engine.h"
#include "automation/kit_store.h"
#include "automation/plan_reconcile.h"
#include "automation/remote_calibration.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"

using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

Quorlink_02::Quorlink_02() : context_(ThreadContext()) {}
Quorlink_02::~Quorlink_02() = default;

Quorlink_02::Text Quorlink_02::DLLVer() { return "V1.31 March 2009"; }

std::int16_t Quorlink_02::FND() {
  return Member([&] { return OpenComPort(*context_); });
}

Quorlink_02::Text Quorlink_02::ResetErr() {
  context_->state->lib.CommError = kFalse;
  return "OK";
}

Quorlink_02::Text Quorlink_02::InitVar() {
  InitVariables(*context_->state);
  return "OK";
}

Quorlink_02::Text Quorlink_02::SetFreqPlan(const Variant& Fstart, const Variant& Fstep, const Variant& i,
                                           const Variant& P) {
  Context& c = *context_;
  return Trapped([&]() -> std::string {
    const double start = Fstart.ToDouble() * 1e6;
    const double step = Fstep.ToDouble() * 1e6;
    const std::int16_t n = i.ToInteger();
    const std::int16_t p = P.ToInteger();
    const double stop = (n - 1) * step + start;
    const bool valid = stop >= start && start >= 3e6 && start <= 3.08e9 && stop >= 3e6 && stop <= 3.08e9 && n >= 2 &&
                       n <= 1024 && step >= 100 && p >= -20 && p <= 0 && Connected(c);
    if (!valid) return "Error";
    State& s = c.state->shared;
    s.settings.StartFreq = start;
    s.settings.StopFreq = stop;
    s.settings.FreqStep = step;
    s.settings.NumPoints = n;
    s.settings.Port1Level = p;
    ReconcilePlanWithCalibration(c);
    LoadFreqSweep(c);
    s.run.SweepLoaded = kTrue;
    c.calibration.SelectLevel(p);
    return "OK";
  });
}

Quorlink_02::Text Quorlink_02::QueryRXCal(std::int16_t i) {
  return Member([&] {
    const auto& table = context_->state->lib.RxCalTable;
    return GeneralTextSingle(table(0, i)) + "," + GeneralTextSingle(table(1, i));
  });
}

// The calibration file by name. The "?" forms open the save/load and
// calibration windows, which are not built yet: they answer "Error".
Quorlink_02::Text Quorlink_02::SelectCal(const Text& FileName) {
  if (FileName == "?") return "Error";
  return Trapped([&] { return RemoteLoadCal(*context_, FileName); });
}

Quorlink_02::Text Quorlink_02::SaveCal(const Variant& FileName) {
  return Member([&]() -> std::string {
    const std::string name = FileName.ToText();
    if (name == "?") return "Error";
    return SaveCalFile(*context_, name);
  });
}

Quorlink_02::Text Quorlink_02::LoadCal(const Variant& FileName) {
  return Trapped([&]() -> std::string {
    const std::string name = FileName.ToText();
    if (name == "?") return "Error";
    return LoadCalFile(*context_, name);
  });
}

// Kits by file name. "?" opens the cal-kit window, which is not built yet:
// it answers "Error".
Quorlink_02::Text Quorlink_02::SelectKit(const Text& FileName, std::int16_t port) {
  if (FileName == "?") return "Error";
  return Trapped([&] { return RemLoadKit(*context_, FileName, port); });
}

Quorlink_02::Text Quorlink_02::SaveKit(const Variant& FileName, std::int16_t port) {
  return Member([&] { return StoreKit(*context_, FileName.ToText(), port); });
}

Quorlink_02::Text Quorlink_02::MeasCal(const Text& CalType, const Text& Standard) {
  return Member([&]() -> std::string {
    if (!Connected(*context_)) return "Error";
    const std::string type = Upper(CalType), standard = Upper(Standard);
    if ((type == "S11" && (standard == "THRU" || standard == "ISOLATION")) ||
        (type == "S21" && (standard == "OPEN" || standard == "SHORT" || standard == "LOAD")))
      return "Invalid request";
    return RemoteMCal(*context_, type, standard);
  });
}

Quorlink_02::Text Quorlink_02::AppCal(const Text& CalType) {
  return Member([&] { return RemoteApp(*context_, Upper(CalType)); });
}

// Members whose work arrives with later steps: they answer "Error" (or do
// nothing) and touch nothing.
Quorlink_02::Text Quorlink_02::InsDiag() { return "Error"; }
void Quorlink_02::SelectSigGen() {}
Quorlink_02::Text Quorlink_02::SetSigGen(const Variant&, const Variant&) { return "Error"; }
Quorlink_02::Text Quorlink_02::SetKit(const Text&, const Text&, const Variant&, const Variant&, const Variant&,
                                      const Variant&, const Variant&, std::int16_t, const Text&, const Text&,
                                      const Text&, const Text&) {
  return "Error";
}
void Quorlink_02::SelectSaveMeas() {}
