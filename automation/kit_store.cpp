/*
 * Stores and loads one port's calibration kit and tells listeners when kits change.
 * FormatLibraryKit turns the shared kit fields into text records that StoreKit writes in one
 * atomic replace. RemLoadKit parses a kit file into the port's fields and then calls KitsChanged.
 * That call notifies the calibration object and then the one watcher that WatchKits keeps among
 * the context's window objects.
 */
#include "automation/kit_store.h"

#include <memory>
#include <typeindex>

#include "calibration/kit_files.h"
#include "platform/atomic_file.h"
#include "platform/quoted_records.h"

namespace qv::lib {

namespace {

constexpr int kRows = 101;
constexpr double kHzPerMHz = 1e6;

// Writes 101 records, each with the first column divided by 1e6 as a double and the remaining
// columns at single precision.
template <typename Table>
void Rows(RecordWriter& w, const Table& t, int columns) {
  for (int r = 1; r <= kRows; ++r) {
    w.Double(t(r, 1) / kHzPerMHz);
    for (int c = 2; c <= columns; ++c) w.Single(t(r, c));
    w.EndRecord();
  }
}

}  // namespace

// The record order is: name; sex; offset, delay and four open coefficients together; load flag
// and, if set, 3-column rows; then, for port 1 only, the thru flag and 9-column rows. "EOF\r\n"
// ends the text. Any port other than 1 is written as port 2.
std::string FormatLibraryKit(const CalKit& k, std::int16_t port) {
  const bool p1 = port == 1;
  RecordWriter w;
  w.Text(p1 ? k.Kit1Name : k.Kit2Name).EndRecord();
  w.Logical(IsSet(p1 ? k.Kit1Male : k.Kit2Male)).EndRecord();
  w.Single(p1 ? k.Kit1Offset : k.Kit2Offset).Single(p1 ? k.Kit1OffsetDelay : k.Kit2OffsetDelay);
  const double c[4] = {p1 ? k.Kit1OpenC0 : k.Kit2OpenC0, p1 ? k.Kit1OpenC1 : k.Kit2OpenC1,
                       p1 ? k.Kit1OpenC2 : k.Kit2OpenC2, p1 ? k.Kit1OpenC3 : k.Kit2OpenC3};
  for (double v : c) w.Double(v);
  w.EndRecord();
  const bool load = IsSet(p1 ? k.LoadDataPresent1 : k.LoadDataPresent2);
  w.Logical(load).EndRecord();
  if (load) Rows(w, p1 ? k.LoadStdData1 : k.LoadStdData2, 3);
  if (p1) {
    w.Logical(IsSet(k.ThruDataPresent)).EndRecord();
    if (IsSet(k.ThruDataPresent)) Rows(w, k.ThruStdData, 9);
  }
  return w.take() + "EOF\r\n";
}

std::string StoreKit(Context& c, const std::string& fileName, std::int16_t port) {
  std::string error;
  // The writer's error text is appended to the answer; the kit in memory is not touched either
  // way.
  if (!ReplaceFileAtomically(fileName, FormatLibraryKit(c.state->shared.kit, port), &error))
    return "Error writing file " + error;
  return "OK";
}

// A read or parse failure returns "Error" before any field is assigned, so the kit in memory is
// left as it was.
std::string RemLoadKit(Context& c, const std::string& fileName, std::int16_t port) {
  const bool p1 = port == 1;
  const std::optional<std::string> data = ReadWholeFile(fileName);
  if (!data) return "Error";
  KitRecord kit;
  if (!ParseKitFile(*data, KitWidths::CalKitWindow, p1, kit).ok) return "Error";

  CalKit& k = c.state->shared.kit;
  const float offset = static_cast<float>(kit.Offset);
  const float delay = static_cast<float>(kit.OffsetDelay);
  if (p1) {
    k.Kit1Name = kit.Name, k.Kit1Male = ToFlag(kit.Male), k.Kit1Offset = offset, k.Kit1OffsetDelay = delay;
    k.Kit1OpenC0 = kit.C0, k.Kit1OpenC1 = kit.C1, k.Kit1OpenC2 = kit.C2, k.Kit1OpenC3 = kit.C3;
    k.LoadDataPresent1 = ToFlag(kit.LoadData);
    // Without load data, the old table and its read flag stay; only the present flag is cleared.
    if (kit.LoadData) k.LoadStdData1 = kit.LoadStdData, k.LoadDataRead1 = kTrue;
    k.ThruDataPresent = ToFlag(kit.ThruData);
    // Only port 1 takes thru data; for port 2, any thru data in the file is ignored.
    if (kit.ThruData) k.ThruStdData = kit.ThruStdData;
  } else {
    k.Kit2Name = kit.Name, k.Kit2Male = ToFlag(kit.Male), k.Kit2Offset = offset, k.Kit2OffsetDelay = delay;
    k.Kit2OpenC0 = kit.C0, k.Kit2OpenC1 = kit.C1, k.Kit2OpenC2 = kit.C2, k.Kit2OpenC3 = kit.C3;
    k.LoadDataPresent2 = ToFlag(kit.LoadData);
    if (kit.LoadData) k.LoadStdData2 = kit.LoadStdData, k.LoadDataRead2 = kTrue;
  }
  KitsChanged(c);
  return "OK";
}

namespace {

// Kept among the context's window objects: it lives and dies with them.
struct KitWatcher {
  std::function<void()> watcher;
};

}  // namespace

// One watcher per context: the slot is created on the first call, and each later call replaces the
// callback.
void WatchKits(Context& c, std::function<void()> watcher) {
  auto& slot = c.windows[std::type_index(typeid(KitWatcher))];
  if (!slot) slot = std::make_shared<KitWatcher>();
  static_cast<KitWatcher*>(slot.get())->watcher = std::move(watcher);
}

void KitsChanged(Context& c) {
  c.calibration.KitsChanged();
  const auto it = c.windows.find(std::type_index(typeid(KitWatcher)));
  // With no watcher registered, only the calibration object is told.
  if (it == c.windows.end()) return;
  // A copy: the watcher may replace itself while it runs.
  const std::function<void()> watcher = static_cast<KitWatcher*>(it->second.get())->watcher;
  if (watcher) watcher();
}

}  // namespace qv::lib
