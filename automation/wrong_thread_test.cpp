// An object belongs to the thread that created it. A call from any other
// thread would race that thread on the object's context, so every entry
// point refuses it before anything runs; the object goes on working on its
// own thread.
//
// WrongThreadRace.* is also run under ThreadSanitizer (its own small program,
// qv_wrong_thread_tests, in the sanitizer build).

#include <atomic>
#include <functional>
#include <latch>
#include <string>
#include <thread>

#include "automation/cal_file.h"
#include "automation/dispatch.h"
#include "automation/library_test_support.h"
#include "automation/quorlink2_c.h"

namespace qv::lib::testing {
namespace {

constexpr const char* kWrongThreadText = "Object called from a thread other than the one that created it";

// What a call answered: its return, the error left for the calling thread,
// and whether a result text came back.
struct Answer {
  int returned = 0;
  int number = 0;
  std::string text;
  bool resultText = false;
  bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Answer& a) {
  return o << "returned " << a.returned << ", error " << a.number << " \"" << a.text << "\""
           << (a.resultText ? ", with a result text" : "");
}

const Answer kRefused{quorlink2::kWrongThread, quorlink2::kWrongThread, kWrongThreadText, false};

// A C function's call: the result pointer starts as garbage, as a careless
// client leaves it, so a call that did not set it shows.
Answer ViaC(const std::function<int(char**)>& call) {
  char garbage = 0;
  char* r = &garbage;
  Answer a;
  a.returned = call(&r);
  a.number = ql2_error_number();
  a.text = ql2_error_text();
  a.resultText = r != nullptr;
  if (r != &garbage) ql2_free(r);
  return a;
}

// A C function without a return: what it left for ql2_error_number.
Answer ViaVoidC(const std::function<void()>& call) {
  call();
  return {ql2_error_number(), ql2_error_number(), ql2_error_text(), false};
}

// A member of the C++ class: the automation error it ended with.
Answer ViaCpp(const std::function<void()>& call) {
  try {
    call();
  } catch (const quorlink2::AutomationError& e) {
    return {e.number(), e.number(), e.what(), false};
  }
  return {};
}

Answer OnAnotherThread(const std::function<Answer()>& call) {
  Answer a;
  std::thread([&] { a = call(); }).join();
  return a;
}

// A C call on this thread that must answer: its result text.
std::string Answered(const std::function<int(char**)>& call) {
  char* r = nullptr;
  EXPECT_EQ(call(&r), 0) << ql2_error_text();
  const std::string s = r ? r : "(no result)";
  ql2_free(r);
  return s;
}

using WrongThreadTest = LibraryTest;

// One object of each interface made and connected on the test's thread, a
// plan loaded; then every kind of entry point called from a second thread:
// refused with its number and text, nothing sent to the instrument, the
// state as it was, and both objects still working here afterwards.
TEST_F(WrongThreadTest, EveryEntryPointRefusesACallFromAnotherThreadAndRunsNothing) {
  ql2_object* o = ql2_create();
  ASSERT_NE(o, nullptr);
  const long fndId = ql2_dispid("FND"), measureId = ql2_dispid("Measure");
  StartEmulator();
  ASSERT_EQ(FindEmulator(3, [&] { return std::stoi(Answered([&](char** r) { return ql2_FND(o, r); })); }), 3);
  ASSERT_EQ(Answered([&](char** r) {
              return ql2_SetFreqPlan(o, ql2_double(10), ql2_double(5), ql2_integer(51), ql2_integer(-3), r);
            }),
            "OK");
  ASSERT_TRUE(emu.waitUntilIdle(5000));
  emu.clearTranscript();
  const std::string stateBefore = FormatCalFile(st());
  const std::string planBefore = q->GetInfo("FREQPLAN");

  struct Row {
    const char* entry;
    std::function<Answer()> call;
  };
  const Row rows[] = {
      {"FND, a member function", [&] { return ViaC([&](char** r) { return ql2_FND(o, r); }); }},
      {"SetFreqPlan, a member function",
       [&] {
         return ViaC([&](char** r) {
           return ql2_SetFreqPlan(o, ql2_double(20), ql2_double(2), ql2_integer(101), ql2_integer(0), r);
         });
       }},
      {"GetInfo, a text result", [&] { return ViaC([&](char** r) { return ql2_GetInfo(o, "FREQPLAN", r); }); }},
      {"InitVar, invoked by name",
       [&] { return ViaC([&](char** r) { return ql2_invoke(o, "InitVar", 0, nullptr, 0, r); }); }},
      {"FND, invoked by dispatch number",
       [&] { return ViaC([&](char** r) { return ql2_invoke(o, nullptr, fndId, nullptr, 0, r); }); }},
      {"Measure, invoked by dispatch number",
       [&] {
         ql2_variant args[] = {ql2_text("S21")};
         return ViaC([&](char** r) { return ql2_invoke(o, nullptr, measureId, args, 1, r); });
       }},
      {"ql2_set_point_yield", [&] { return ViaVoidC([&] { ql2_set_point_yield(o, [](void*) {}, nullptr); }); }},
      {"ql2_destroy, while the object's thread runs", [&] { return ViaVoidC([&] { ql2_destroy(o); }); }},
      {"FND, the C++ member", [&] { return ViaCpp([&] { q->FND(); }); }},
      // A member that answers "Error" for its own failures: the refusal is
      // no answer of the member's.
      {"SetFreqPlan, the C++ member",
       [&] { return ViaCpp([&] { q->SetFreqPlan(20.0, 2.0, std::int16_t(101), std::int16_t(0)); }); }},
      {"FND by table entry, C++",
       [&] {
         std::vector<quorlink2::Variant> none;
         return ViaCpp([&] { quorlink2::Invoke(*q, *quorlink2::FindMember(fndId), none); });
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(OnAnotherThread(row.call), kRefused);
  }

  // Nothing ran: not a byte to the instrument, the state and this thread's
  // last error as they were.
  EXPECT_TRUE(emu.waitUntilIdle(5000));
  EXPECT_EQ(Transcript(), std::vector<std::string>{});
  EXPECT_EQ(FormatCalFile(st()), stateBefore);
  EXPECT_FALSE(q->context().pointYield);
  EXPECT_EQ(ql2_error_number(), 0);

  // Both objects go on working on their own thread, the late-bound call
  // included.
  EXPECT_EQ(Answered([&](char** r) { return ql2_GetInfo(o, "FREQPLAN", r); }), planBefore);
  EXPECT_EQ(q->GetInfo("FREQPLAN"), planBefore);
  EXPECT_EQ(FindEmulator(3, [&] {
              return std::stoi(Answered([&](char** r) { return ql2_invoke(o, nullptr, fndId, nullptr, 0, r); }));
            }),
            3);
  EXPECT_EQ(ViaVoidC([&] { ql2_destroy(o); }), (Answer{}));
}

// The thread that made an object has ended; a later thread (which may well
// get the ended thread's id) and the test's thread are still not its own
// and are refused, but, with nothing left that could be running on it, any
// thread may destroy it.
TEST_F(WrongThreadTest, AnObjectWhoseThreadEndedIsRefusedButMayBeDestroyed) {
  ql2_object* o = nullptr;
  std::thread([&] { o = ql2_create(); }).join();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(OnAnotherThread([&] { return ViaC([&](char** r) { return ql2_DLLVer(o, r); }); }), kRefused);
  EXPECT_EQ(ViaC([&](char** r) { return ql2_GetInfo(o, "FREQPLAN", r); }), kRefused);
  EXPECT_EQ(ViaVoidC([&] { ql2_destroy(o); }), (Answer{}));
}

// Two threads on one object at the same time: the object's own thread
// changes and reads its state while the other calls every kind of entry
// point. Run under ThreadSanitizer, which reports any access of the two to
// the same memory that nothing orders.
TEST(WrongThreadRace, TwoThreadsCallingOneObjectDoNotRace) {
  IsolatePorts();
  QTemporaryDir temp;
  ScopedEnv root("QUORVIEW_ROOT", temp.path().toLocal8Bit().constData());
  ScopedEnv unattended("QUORVIEW_UNATTENDED", "1");
  std::atomic<ql2_object*> shared{nullptr};
  std::atomic<bool> ownerDone{false};
  std::atomic<int> otherRounds{0};
  std::latch bothRunning(2), otherStopped(1);
  int ownerFailures = 0, refusals = 0, otherAnswers = 0;

  std::thread owner([&] {
    ql2_object* o = ql2_create();
    shared = o;
    bothRunning.arrive_and_wait();
    // FND finds nothing (every port leads nowhere), resets the whole state
    // and sets the error flag; ResetErr clears it; InitVar resets again.
    const std::pair<std::function<int(char**)>, std::string> steps[] = {
        {[&](char** r) { return ql2_FND(o, r); }, "0"},
        {[&](char** r) { return ql2_GetInfo(o, "ERRFLAG", r); }, "Error"},
        {[&](char** r) { return ql2_invoke(o, "ResetErr", 0, nullptr, 0, r); }, "OK"},
        {[&](char** r) { return ql2_GetInfo(o, "ERRFLAG", r); }, "OK"},
        {[&](char** r) { return ql2_InitVar(o, r); }, "OK"},
        {[&](char** r) { return ql2_GetInfo(o, "AVERSET", r); }, "1"},
    };
    // Until the other thread, however late it starts, has overlapped with
    // it for a while.
    for (int k = 0; k < 50 || otherRounds < 20; ++k) {
      for (const auto& [call, expected] : steps) {
        char* r = nullptr;
        ownerFailures += call(&r) != 0 || !r || r != expected;
        ql2_free(r);
      }
    }
    ownerDone = true;
    otherStopped.wait();
    ql2_destroy(o);
    ownerFailures += ql2_error_number() != 0;
  });

  std::thread other([&] {
    bothRunning.arrive_and_wait();
    ql2_object* o = shared;
    const long initVar = ql2_dispid("InitVar");
    auto count = [&](int returned, char* r) {
      (returned == quorlink2::kWrongThread && !r ? refusals : otherAnswers) += 1;
      ql2_free(r);
    };
    while (!ownerDone) {
      char* r = nullptr;
      count(ql2_FND(o, &r), r);
      count(ql2_ResetErr(o, &r), r);
      count(ql2_GetInfo(o, "ERRFLAG", &r), r);
      count(ql2_invoke(o, "ResetErr", 0, nullptr, 0, &r), r);
      count(ql2_invoke(o, nullptr, initVar, nullptr, 0, &r), r);
      ql2_set_point_yield(o, [](void*) {}, nullptr);
      count(ql2_error_number(), nullptr);
      ql2_destroy(o);
      count(ql2_error_number(), nullptr);
      ++otherRounds;
    }
    otherStopped.count_down();
  });
  owner.join();
  other.join();
  EXPECT_EQ(ownerFailures, 0);
  EXPECT_GT(refusals, 0);
  EXPECT_EQ(otherAnswers, 0);
}

}  // namespace
}  // namespace qv::lib::testing
