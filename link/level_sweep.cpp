/*
 * Runs the level sweep at one 0-based plan point. It reads the receiver temperature first. Then,
 * for each Port1Level from 0 down to -20, it sends the level through the deliverable's callback,
 * selects the point, reads one "YJ" record and hands a corrected reading to `each`. Every return
 * puts the user's level back in the settings. A failure sets NoResponse and leaves holds.plan
 * false, so the next sweep sends the plan again.
 */
#include "link/level_sweep.h"

#include <algorithm>

#include "link/port1_level.h"
#include "link/state.h"
#include "link/temperature.h"
#include "platform/messages.h"

namespace qv {

void SelectPoint(const Exchange& x, int point) { x.send("YI" + AddressBytes(point)); }

bool SweepLevels(State& s, int p, const LevelSweepHow& how, float& temperature,
                 const std::function<void(int k, const LevelReading&)>& each) {
  const Exchange& x = how.x;
  auto noResponse = [&] {
    s.link.NoResponse = kTrue;
    MsgBox("No Response", MsgButtons::OK, MsgStyle::Critical, how.title);
    return false;
  };
  const std::optional<float> t = ReadRxTemperature(x, s, how.replyTimeoutMs);
  if (!t) return noResponse();
  temperature = *t;

  Settings& set = s.settings;
  InstrumentHolds& holds = s.link.holds;
  // The user's level, written back on the success path and inside `fail`.
  const double saved = set.Port1Level;
  // The point's record is the plan's again only once the instrument has
  // answered behind the user's level put back.
  const bool planHeld = IsSet(s.run.SweepLoaded) && holds.HoldsPlan(set);
  holds.plan = false;
  // `message` is false when the level command has already shown its own refusal, so "No Response"
  // is not shown twice.
  auto fail = [&](bool message) {
    if (message) noResponse();
    set.Port1Level = saved;
    // The point's level is sent back only when a sweep is loaded and the instrument still answers
    // a probe.
    if (how.putLevelBackAfterFailure && IsSet(s.run.SweepLoaded) && x.probe()) SendPointLevel(x, s, p);
    holds.plan = false;
    s.link.NoResponse = kTrue;
    return false;
  };
  // Floors the averaging count at 1 for the reply wait.
  const int n = std::max<int>(set.NumAverages, 1);
  const double offA = s.instrument.RxOffsetA, offB = s.instrument.RxOffsetB;
  const Complex exf(s.cal.Terms.EXFRe[p + 1], s.cal.Terms.EXFIm[p + 1]);
  const Complex etf(s.cal.Terms.ETFRe[p + 1], s.cal.Terms.ETFIm[p + 1]);
  // This makes 21 steps: level 0, -1, …, -20, which `each` sees as k = 0..20.
  for (int level = 0; level >= -20; --level) {
    set.Port1Level = level;
    // The level command shows its own refusal.
    if (!how.setPointLevel(p)) return fail(false);
    if (!x.probe()) return fail(true);
    SelectPoint(x, p);
    if (!x.probe()) return fail(true);
    x.send("YJ");
    // One record of four words, each the sum of n samples.
    ReplyWait words;
    words.wordAverages = n;
    words.drainPartWay = !how.settleAfterFailedReply;
    // The record is four words of three bytes each, 12 bytes in all.
    const CollectedReply r = x.read(12, how.replyTimeoutMs, words);
    if (r.Failed() || r.bytes.size() != 12) {
      // The instrument may have been reset or replaced under the reading.
      holds.Forget();
      if (how.settleAfterFailedReply) how.settleAfterFailedReply(!r.bytes.empty());
      return fail(true);
    }
    // Word i takes bytes 3i..3i+2. For example, word 3 reads bytes 9, 10 and 11.
    auto word = [&](int i) {
      const auto b = [&](int j) {
        return static_cast<double>(static_cast<unsigned char>(r.bytes[3 * i + j]));
      };
      return AdcToVolts(b(0), b(1), b(2), set.NumAverages);
    };
    // The word order is reference I, test I, reference Q, test Q. Offset A comes off the reference
    // words and offset B off the test words.
    const double refI = word(0) - offA, testI = word(1) - offB;
    const double refQ = word(2) - offA, testQ = word(3) - offB;
    const Complex raw = ComplexDiv(Complex(testI, testQ), Complex(refI, refQ));
    LevelReading reading;
    reading.testI = testI;
    reading.testQ = testQ;
    // The calibration arrays are indexed by p + 1 for the 0-based point. The raw test/reference
    // ratio loses the leakage, then is divided by the tracking.
    reading.s = ComplexDiv(raw - exf, etf);
    each(-level, reading);
  }
  set.Port1Level = saved;
  // No message here, because the level command shows its own.
  if (!how.setPointLevel(p)) {
    s.link.NoResponse = kTrue;
    return false;
  }
  if (!x.probe()) return noResponse();
  holds.plan = planHeld;
  SelectPoint(x, p);
  return true;
}

}  // namespace qv
