// The simple members, the plan member, the calibration and kit members and
// the members that open the service windows.

#include "automation/cal_file.h"
#include "automation/engine.h"
#include "automation/kit_store.h"
#include "automation/plan_reconcile.h"
#include "automation/remote_calibration.h"
#include "automation/member_support.h"
#include "automation/quorlink2.h"
#include "automation/windows/cal_kit_window.h"
#include "automation/windows/calibration_window.h"
#include "automation/windows/diagnostics_window.h"
#include "automation/windows/save_load_window.h"
#include "automation/windows/save_measurement_window.h"
#include "automation/windows/signal_generator_window.h"
#include "automation/windows/window_host.h"
#include "platform/atomic_file.h"
#include "platform/quoted_records.h"

using quorlink2::GeneralTextSingle;
using namespace qv;
using namespace qv::lib;

Quorlink_02::Quorlink_02() : context_(ThreadContext()), thread_(ThisThread()) {}
Quorlink_02::~Quorlink_02() = default;

bool Quorlink_02::OnItsThread() const { return IsThisThread(thread_); }
bool Quorlink_02::ItsThreadEnded() const { return Ended(thread_); }

void Quorlink_02::RefuseOtherThreads() const {
  if (!OnItsThread())
    throw quorlink2::AutomationError(quorlink2::kWrongThread, quorlink2::ErrorText(quorlink2::kWrongThread));
}

Quorlink_02::Text Quorlink_02::DLLVer() {
  RefuseOtherThreads();
  return "V1.31 March 2009";
}

std::int16_t Quorlink_02::FND() {
  RefuseOtherThreads();
  return Member([&] { return OpenComPort(*context_); });
}

Quorlink_02::Text Quorlink_02::ResetErr() {
  RefuseOtherThreads();
  context_->state->lib.CommError = kFalse;
  return "OK";
}

Quorlink_02::Text Quorlink_02::InitVar() {
  RefuseOtherThreads();
  InitVariables(*context_->state);
  return "OK";
}

Quorlink_02::Text Quorlink_02::SetFreqPlan(const Variant& Fstart, const Variant& Fstep, const Variant& i,
                                           const Variant& P) {
  RefuseOtherThreads();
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
    const bool outsideCalibration = IsSet(s.cal.CalPresent) &&
                                    (start < s.cal.CalStartFreq || stop > s.cal.CalStopFreq);
    ReconcilePlanWithCalibration(c);
    if (outsideCalibration) c.calibration.ShowCalibrationPlan();
    // Only a complete load marks the plan loaded: a half-written table is
    // no plan to measure standards on.
    s.run.SweepLoaded = kFalse;
    LoadFreqSweep(c);
    c.calibration.SelectLevel(p);
    return "OK";
  });
}

Quorlink_02::Text Quorlink_02::QueryRXCal(std::int16_t i) {
  RefuseOtherThreads();
  return Member([&]() -> std::string {
    const LibraryOnly& lib = context_->state->lib;
    const auto& table = lib.RxCalTable;
    const std::string entry = GeneralTextSingle(table(0, i)) + "," + GeneralTextSingle(table(1, i));
    // A table whose read stopped part-way holds no instrument's values.
    return IsSet(lib.TablesNotWhole) ? "Error" : entry;
  });
}

// The calibration file by name, or with "?" the calibration window
// (SelectCal) or the save/load window (SaveCal, LoadCal), shown while an
// instrument is connected; the reply is "OK" once it is closed.
// Unattended, the window's load step runs alone: the calibration window's
// clears the done flags; the save/load window's sets nothing up.
namespace {
template <class W>
std::string ShowCalibrationWindow(Context& c, const std::function<void()>& loadStep) {
  if (!Connected(c)) return "Error";
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<W>(c)); }, loadStep);
  return "OK";
}
}  // namespace

Quorlink_02::Text Quorlink_02::SelectCal(const Text& FileName) {
  RefuseOtherThreads();
  if (FileName == "?") return Member([&] {
      return ShowCalibrationWindow<Calibration>(*context_, [&] { context_->calibration.Plan(); });
    });
  return Trapped([&] { return RemoteLoadCal(*context_, FileName); });
}

Quorlink_02::Text Quorlink_02::SaveCal(const Variant& FileName) {
  RefuseOtherThreads();
  return Member([&]() -> std::string {
    const std::string name = FileName.ToText();
    if (name == "?") return ShowCalibrationWindow<SaveLoad>(*context_, [] {});
    return SaveCalFile(*context_, name);
  });
}

Quorlink_02::Text Quorlink_02::LoadCal(const Variant& FileName) {
  RefuseOtherThreads();
  return Trapped([&]() -> std::string {
    const std::string name = FileName.ToText();
    if (name == "?") return ShowCalibrationWindow<SaveLoad>(*context_, [] {});
    return LoadCalFile(*context_, name);
  });
}

// Kits by file name; "?" opens the cal-kit window.
Quorlink_02::Text Quorlink_02::SelectKit(const Text& FileName, std::int16_t port) {
  RefuseOtherThreads();
  if (FileName == "?") return Trapped([&] { return ShowCalKitWindow(*context_); });
  return Trapped([&] { return RemLoadKit(*context_, FileName, port); });
}

Quorlink_02::Text Quorlink_02::SaveKit(const Variant& FileName, std::int16_t port) {
  RefuseOtherThreads();
  return Member([&] { return StoreKit(*context_, FileName.ToText(), port); });
}

namespace {

// No standard data file of 101 records comes near this.
constexpr std::size_t kStandardDataMaxBytes = std::size_t{4} << 20;

// A standard data file: 101 records of `columns` numbers. A number ends at a
// comma, a blank or a line end, so a file typed by hand in any of these
// layouts reads alike; an empty field between commas is 0. The first number
// of a record is a frequency in MHz, kept in Hz. False for a missing or
// unreadable file, fewer than 101 records or a field that is no number; what
// follows the last record is not read.
template <typename Table>
bool ReadStandardData(const std::string& path, int columns, Table& table) {
  const std::optional<std::string> data = ReadWholeFile(path, kStandardDataMaxBytes);
  if (!data) return false;
  const std::string& d = *data;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
  auto lineEnd = [](char ch) { return ch == '\r' || ch == '\n'; };
  std::size_t pos = 0;
  try {
    for (int r = 1; r <= 101; ++r) {
      for (int col = 1; col <= columns; ++col) {
        while (pos < d.size() && (blank(d[pos]) || lineEnd(d[pos]))) ++pos;
        if (pos >= d.size()) return false;
        const std::size_t start = pos;
        while (pos < d.size() && d[pos] != ',' && !blank(d[pos]) && !lineEnd(d[pos])) ++pos;
        const float v = RecordReader::ToSingle(RecordField{d.substr(start, pos - start), false});
        while (pos < d.size() && blank(d[pos])) ++pos;
        if (pos < d.size() && d[pos] == ',') ++pos;
        table(r, col) = col == 1 ? static_cast<float>(v * 1e6) : v;
      }
    }
  } catch (const RecordError&) {
    return false;
  }
  return true;
}

}  // namespace

// One port's kit from the client's values and standard data files. Every
// argument and file is read before anything changes, so a refused call
// leaves the kit, its tables and their flags as they were.
Quorlink_02::Text Quorlink_02::SetKit(const Text& name, const Text& Ksex, const Variant& Koff, const Variant& CF0,
                                      const Variant& CF1, const Variant& CF2, const Variant& CF3, std::int16_t port,
                                      const Text& MData, const Text& FileName, const Text& TData,
                                      const Text& FileName2) {
  RefuseOtherThreads();
  return Trapped([&]() -> std::string {
    const bool loadData = Variant(MData).ToBool();
    const bool thruData = Variant(TData).ToBool();
    const float offset = CSng(WithinSingle(Koff.ToDouble()) / 1000);
    const double c0 = WithinSingle(CF0.ToDouble()), c1 = WithinSingle(CF1.ToDouble()),
                 c2 = WithinSingle(CF2.ToDouble()), c3 = WithinSingle(CF3.ToDouble());
    const bool p1 = port == 1;
    CalKit& k = context_->state->shared.kit;

    auto load = p1 ? k.LoadStdData1 : k.LoadStdData2;
    if (loadData && !ReadStandardData(FileName, 3, load)) return "Error";
    auto thru = k.ThruStdData;
    if (p1 && thruData && !ReadStandardData(FileName2, 9, thru)) return "Error";

    if (p1) {
      // A port-1 kit without load data has an ideal load.
      k.LoadDataPresent1 = k.LoadDataRead1 = ToFlag(loadData);
      if (loadData) k.LoadStdData1 = load;
      if (thruData) k.ThruDataPresent = kTrue, k.ThruStdData = thru;
    } else if (loadData) {
      k.LoadDataPresent2 = k.LoadDataRead2 = kTrue;
      k.LoadStdData2 = load;
    }
    Flag& male = p1 ? k.Kit1Male : k.Kit2Male;
    male = ToFlag(Upper(Ksex) == "MALE");
    (p1 ? k.Kit1Name : k.Kit2Name) = name;
    (p1 ? k.Kit1Offset : k.Kit2Offset) = offset;
    (p1 ? k.Kit1OffsetDelay : k.Kit2OffsetDelay) = static_cast<float>(offset / 299792458.0);
    (p1 ? k.Kit1OpenC0 : k.Kit2OpenC0) = c0;
    (p1 ? k.Kit1OpenC1 : k.Kit2OpenC1) = c1;
    (p1 ? k.Kit1OpenC2 : k.Kit2OpenC2) = c2;
    (p1 ? k.Kit1OpenC3 : k.Kit2OpenC3) = c3;
    return "OK";
  });
}

Quorlink_02::Text Quorlink_02::MeasCal(const Text& CalType, const Text& Standard) {
  RefuseOtherThreads();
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
  RefuseOtherThreads();
  return Member([&] { return RemoteApp(*context_, Upper(CalType)); });
}

// The service windows. Unattended, a window call runs the window's load step
// and then Exit: for these three windows neither talks to the instrument or
// changes the library state, so nothing is left to do.
Quorlink_02::Text Quorlink_02::InsDiag() {
  RefuseOtherThreads();
  Context& c = *context_;
  if (!Connected(c)) return "Tests not performed";
  c.state->lib.TestsDone = kFalse;
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<DiagnosticsTests>(c)); }, [] {});
  return IsSet(c.state->lib.TestsDone) ? "Tests completed" : "Tests not performed";
}

void Quorlink_02::SelectSigGen() {
  RefuseOtherThreads();
  Context& c = *context_;
  if (!Connected(c)) return;
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<FreqGen>(c)); }, [] {});
}

Quorlink_02::Text Quorlink_02::SetSigGen(const Variant& Freq, const Variant& P) {
  RefuseOtherThreads();
  return Member([&]() -> std::string {
    const float mhz = Freq.ToSingle();
    const std::int16_t level = P.ToInteger();
    if (!Connected(*context_)) return "Error";
    return SetSigGenCW(*context_, mhz, level);
  });
}

void Quorlink_02::SelectSaveMeas() {
  RefuseOtherThreads();
  Context& c = *context_;
  RunWindowCall([&] { ShowLibraryModal(ContextWindow<SaveMeas>(c)); }, [] {});
}

// Members whose work arrives with later steps: they answer "Error" (or do
// nothing) and touch nothing.
