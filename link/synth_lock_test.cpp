#include "link/synth_lock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "link/instrument_holds.h"
#include "link/state.h"
#include "link/sweep_table.h"
#include "platform/messages.h"

namespace qv {
namespace {

// An instrument that answers the ready probes as scripted (one after the
// other; answered once the script runs out) and sends `lock` for "Y9".
struct ScriptedInstrument {
  std::vector<bool> probes;
  int lock = 1;
  std::function<void()> duringLockRead;
  std::vector<std::string> sent;
  std::size_t probe = 0;

  Exchange AsExchange() {
    Exchange x;
    x.probe = [this] {
      sent.push_back("Q");
      return probe < probes.size() ? probes[probe++] : true;
    };
    x.send = [this](std::string_view text) {
      // A record goes out as its header and 22 single bytes: one line for all.
      if (!sent.empty() && sent.back().rfind("W", 0) == 0 && text.size() == 1 && sent.back().size() < 4 + 22) {
        sent.back() += text;
        return;
      }
      sent.emplace_back(text);
    };
    x.read = [this](int, double, const ReplyWait&) {
      if (duringLockRead) duringLockRead();
      CollectedReply r;
      r.bytes = std::string(1, static_cast<char>(lock));
      return r;
    };
    return x;
  }
};

std::string Names(const std::vector<std::string>& sent) {
  std::string out;
  for (const std::string& s : sent) out += (out.empty() ? "" : " ") + s.substr(0, s[0] == 'W' || s[0] == 'Z' ? 1 : 2);
  return out;
}

class SynthLock : public ::testing::Test {
 protected:
  void SetUp() override {
    Settings& set = s.settings;
    set.StartFreq = 100e6;
    set.FreqStep = 10e6;
    set.NumPoints = 21;
    set.Port1Level = -7;
    ComputePlanRecords(s);
    planRecord = SweepRecordBytes(s.instrument, 0);
    s.link.holds.PlanTaken(set);
  }
  State s;
  std::string planRecord;
  ScopedScriptedDialogs dialogs;
};

const LockTestRule kProgram{false, 0, 200};
const LockTestRule kLibrary{true, 0, 200};

// Which probes the instrument answers, and what the test leaves: the lock
// byte, what went out, and whether the plan is held afterwards. Probes: 1
// before the scratch record, 2 before the output, 3 before the lock query, 4
// before record 0 goes back.
TEST_F(SynthLock, ThePlanIsHeldAfterwardsOnlyWhenEveryProbeSinceTheScratchRecordWasAnswered) {
  const struct Case {
    const char* name;
    LockTestRule rule;
    std::vector<bool> probes;
    std::optional<std::int16_t> lock;
    const char* sent;
    bool held;
    int messages;
  } cases[] = {
      {"program, all answered", kProgram, {}, 1, "Q W Q Z Q Y9 Q W", true, 0},
      {"library, all answered", kLibrary, {}, 1, "Q W Q Z Q Y9 Q W", true, 0},
      {"program, silent before the record", kProgram, {false}, std::nullopt, "Q", true, 1},
      {"library, silent before the record", kLibrary, {false}, std::nullopt, "Q", true, 1},
      {"program, silent before the output", kProgram, {true, false}, 1, "Q W Q Z Q Y9 Q W", false, 0},
      {"library, silent before the output", kLibrary, {true, false}, std::nullopt, "Q W Q", false, 1},
      {"program, silent before the lock query", kProgram, {true, true, false}, 0, "Q W Q Z Q Q W", false, 1},
      {"library, silent before the lock query", kLibrary, {true, true, false}, 0, "Q W Q Z Q Q W", false, 1},
      {"program, silent before record 0 goes back", kProgram, {true, true, true, false}, 1, "Q W Q Z Q Y9 Q W",
       false, 0},
      {"library, silent before record 0 goes back", kLibrary, {true, true, true, false}, 1, "Q W Q Z Q Y9 Q", false,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.link.holds.PlanTaken(s.settings);
    dialogs->log.clear();
    ScriptedInstrument ins;
    ins.probes = c.probes;
    EXPECT_EQ(SynthLockTest(ins.AsExchange(), s, 1.5e9, c.rule), c.lock);
    EXPECT_EQ(Names(ins.sent), c.sent);
    EXPECT_EQ(s.link.holds.HoldsPlan(s.settings), c.held);
    EXPECT_EQ(static_cast<int>(dialogs->log.size()), c.messages);
    for (const RecordedMessage& m : dialogs->log) EXPECT_EQ(m.title + "|" + m.text, "Synth Test|No Response");
    EXPECT_EQ(SweepRecordBytes(s.instrument, 0), planRecord) << "the table's point 0 is the plan's";
    if (ins.sent.back()[0] == 'W') {
      EXPECT_EQ(ins.sent.back().substr(4), planRecord) << "record 0 goes back";
    }
  }
}

// Record 0 goes back at the level in force; it is the held plan's own only
// when the plan was held at that level, and only while nothing forgot it.
TEST_F(SynthLock, ThePlanIsNotHeldAgainWhenTheRecordPutBackIsNotItsOwn) {
  struct Case {
    const char* name;
    std::function<void(ScriptedInstrument&)> arrange;
  };
  const Case cases[] = {
      // A level change the instrument did not take: the other points keep -20 dBm.
      {"another level held", [&](ScriptedInstrument&) { s.link.holds.port1Level = -20; }},
      {"no plan held", [&](ScriptedInstrument&) { s.link.holds.plan = false; }},
      {"what the instrument holds forgotten on the way",
       [&](ScriptedInstrument& ins) { ins.duringLockRead = [&] { s.link.holds.Forget(); }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    s.link.holds.PlanTaken(s.settings);
    ScriptedInstrument ins;
    c.arrange(ins);
    EXPECT_EQ(SynthLockTest(ins.AsExchange(), s, 3e9, kProgram), 1);
    EXPECT_FALSE(s.link.holds.plan);
  }
}

}  // namespace
}  // namespace qv
