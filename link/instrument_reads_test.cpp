// What the shared instrument reads leave known of what the instrument holds:
// a reply that failed leaves nothing known (the instrument may have been
// reset, or still be sending); an exchange that failed before its command
// went out changes nothing.

#include "link/instrument_reads.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "link/instrument_holds.h"
#include "link/state.h"

namespace qv {
namespace {

// An instrument whose probe answers as told and whose replies come from a
// script, one a read.
struct ScriptedExchange {
  // Every probe answers this way, so false makes each read return before its command is sent.
  bool probeAnswered = true;
  std::deque<CollectedReply> replies;
  Exchange exchange() {
    Exchange x;
    x.probe = [this] { return probeAnswered; };
    x.send = [](std::string_view) {};
    // A read past the end of the script comes back timed out with no bytes, so asking for more
    // than was scripted counts as a failed reply.
    x.read = [this](int, double, const ReplyWait&) {
      CollectedReply r;
      r.noResponse = true;
      if (!replies.empty()) {
        r = replies.front();
        replies.pop_front();
      }
      return r;
    };
    return x;
  }
};

// Whole is answered and closed, TimedOut keeps whatever bytes came, and NotWhole marks a byte
// found behind the reply (surplus). The cases expect that to count as failed too.
CollectedReply Whole(std::string bytes) { return CollectedReply{std::move(bytes), false}; }
CollectedReply TimedOut(std::string bytes = {}) { return CollectedReply{std::move(bytes), true}; }
CollectedReply NotWhole(std::string bytes) {
  CollectedReply r{std::move(bytes), false};
  r.surplus = true;
  return r;
}

// Everything a sweep needs, held.
InstrumentHolds AllHeld() {
  // Every entry but the level differs from a fresh InstrumentHolds, so a Forget shows in plan,
  // averages, dwell, offsets and mode alike.
  InstrumentHolds h;
  Settings set;
  set.StartFreq = 3e6;
  set.FreqStep = 1e6;
  set.NumPoints = 11;
  h.PlanTaken(set);
  h.averages = 8;
  h.dwell = 1;
  h.offsets = true;
  h.mode = "YG";
  return h;
}

// Compares every field of InstrumentHolds, so a change to any one of them fails the case.
bool SameHolds(const InstrumentHolds& a, const InstrumentHolds& b) {
  return a.plan == b.plan && a.startFreq == b.startFreq && a.freqStep == b.freqStep && a.numPoints == b.numPoints &&
         a.port1Level == b.port1Level && a.averages == b.averages && a.dwell == b.dwell && a.offsets == b.offsets &&
         a.mode == b.mode;
}

// Three bytes, the length ReadLevelWords asks for each word; the level it decodes to is not
// checked here.
const std::string kWord("\x01\x00\x00", 3);

TEST(InstrumentReadsClearing, FailedRepliesLeaveNothingKnownAndUnsentCommandsChangeNothing) {
  const InstrumentHolds nothing;
  // A whole level reading changes only the averaging: zero while the count is raised, then the 4
  // given back.
  InstrumentHolds keptFour = AllHeld();
  keptFour.averages = 4;
  struct Case {
    const char* name;
    bool probeAnswered;
    std::deque<CollectedReply> replies;
    std::function<void(const Exchange&, InstrumentHolds&)> read;
    InstrumentHolds after;
  };
  const auto levelWords = [](const Exchange& x, InstrumentHolds& h) {
    // Test receiver, 16 averages while reading, 4 given back, no offset, 100 ms for each word.
    ReadLevelWords(x, false, 16, 4, 0, 100, h);
  };
  const auto lock = [](const Exchange& x, InstrumentHolds& h) { ReadLockStatus(x, 100, h); };
  const auto serial = [](const Exchange& x, InstrumentHolds& h) { ReadSerialNumber(x, false, h); };
  // Each failed reply expects a fresh InstrumentHolds, since the read calls Forget. An unanswered
  // probe, and the whole lock and serial replies, expect AllHeld because nothing held was changed.
  const Case cases[] = {
      {"level: both words whole", true, {Whole(kWord), Whole(kWord)}, levelWords, keptFour},
      {"level: the first word timed out", true, {TimedOut()}, levelWords, nothing},
      {"level: the second word cut short", true, {Whole(kWord), TimedOut("\x01")}, levelWords, nothing},
      {"level: the second word not whole", true, {Whole(kWord), NotWhole(kWord + "R")}, levelWords, nothing},
      {"level: probe unanswered", false, {}, levelWords, AllHeld()},
      {"lock: byte whole", true, {Whole("\x01")}, lock, AllHeld()},
      {"lock: byte timed out", true, {TimedOut()}, lock, nothing},
      {"lock: byte not whole", true, {NotWhole("\x01R")}, lock, nothing},
      {"lock: probe unanswered", false, {}, lock, AllHeld()},
      {"serial number: whole", true, {Whole("1234")}, serial, AllHeld()},
      {"serial number: timed out", true, {TimedOut("12")}, serial, nothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedExchange line;
    line.probeAnswered = c.probeAnswered;
    line.replies = c.replies;
    // Starting each case from everything held tells a cleared entry apart from one left untouched.
    InstrumentHolds holds = AllHeld();
    c.read(line.exchange(), holds);
    // The message prints the fields a Forget changes, to show which one differs.
    EXPECT_TRUE(SameHolds(holds, c.after)) << "averages " << holds.averages << ", dwell " << holds.dwell << ", plan "
                                           << holds.plan << ", offsets " << holds.offsets << ", mode '" << holds.mode
                                           << "'";
  }
}

}  // namespace
}  // namespace qv
