// Late binding and the C interface: the slot table, calls by name and by
// dispatch number, failed calls as error numbers that never end the process.

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "automation/dispatch.h"
#include "automation/library_test_support.h"
#include "automation/quorlink2_c.h"

namespace qv::lib::testing {
namespace {

using quorlink2::DispatchId;
using quorlink2::FindMember;
using quorlink2::Members;

// One C call: the error number and the result text (freed).
struct CResult {
  int error;
  std::string text;
  bool isNull;
};

template <typename F>
CResult C(F&& f) {
  char* r = reinterpret_cast<char*>(0x1);
  const int e = f(&r);
  CResult out{e, r ? r : "", r == nullptr};
  ql2_free(r);
  return out;
}

class LateBindingTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    object = ql2_create();
  }
  void TearDown() override { ql2_destroy(object); }
  CResult Invoke(const char* name, long dispid, std::vector<ql2_variant> args) {
    return C([&](char** r) {
      return ql2_invoke(object, name, dispid, args.data(), static_cast<int>(args.size()), r);
    });
  }
  ql2_object* object = nullptr;
};

TEST_F(LateBindingTest, SlotTableHoldsThirtyEightMembersInOrderWithSetSysZoLast) {
  ASSERT_EQ(Members().size(), 38u);
  for (size_t k = 0; k < Members().size(); ++k) EXPECT_EQ(Members()[k].slot, static_cast<int>(k) + 7);
  EXPECT_EQ(ql2_dispid("DLLVer"), 0x60030049);
  EXPECT_EQ(ql2_dispid("SetSysZo"), 0x6003006E);
  EXPECT_EQ(ql2_dispid("setsyszo"), 0x6003006E);
  ASSERT_NE(FindMember(0x6003006EL), nullptr);
  EXPECT_STREQ(FindMember(0x6003006EL)->name, "SetSysZo");
  EXPECT_EQ(FindMember(0x6003006EL)->slot, 44);
  EXPECT_EQ(ql2_dispid("Close"), -1);
  EXPECT_EQ(ql2_dispid(nullptr), -1);
}

TEST_F(LateBindingTest, NameAndDispatchNumberReachTheSameMember) {
  ASSERT_EQ(q->InitVar(), "OK");
  const CResult byName = Invoke("GetInfo", 0, {ql2_text("FREQPLAN")});
  const CResult byNumber = Invoke(nullptr, DispatchId(18), {ql2_text("FREQPLAN")});
  EXPECT_EQ(byName.error, 0);
  EXPECT_EQ(byName.text, "3000000,3000000000,29970000,101,0");
  EXPECT_EQ(byNumber.text, byName.text);

  // SetSysZo by its number: its 16-bit parameter is converted (a text that
  // is no number fails the call), the member's own range test answers.
  const CResult mismatch = Invoke(nullptr, 0x6003006E, {ql2_text("fifty"), ql2_boolean(0)});
  EXPECT_EQ(mismatch.error, 13);
  EXPECT_TRUE(mismatch.isNull);
  const CResult low = Invoke(nullptr, 0x6003006E, {ql2_integer(10), ql2_boolean(0)});
  EXPECT_EQ(low.error, 0);
  EXPECT_EQ(low.text, "Error");
  EXPECT_EQ(Invoke("SetSysZo", 0, {ql2_integer(10)}).error, 450);
}

TEST_F(LateBindingTest, UnknownMembersAreRefused) {
  const CResult byName = Invoke("Close", 0, {});
  EXPECT_EQ(byName.error, 438);
  EXPECT_STREQ(ql2_error_text(), "Object doesn't support this property or method");
  EXPECT_EQ(Invoke(nullptr, 0x60030048, {}).error, 438);
  EXPECT_EQ(Invoke(nullptr, 0x6003006F, {}).error, 438);
}

// The caller's array holds what the count says, and no more: a count that
// is not the member's is refused before a single argument is read (the
// sanitizer build catches a read past the array).
TEST_F(LateBindingTest, AWrongArgumentCountIsRefusedBeforeTheArgumentsAreRead) {
  ql2_variant one[1] = {ql2_text("AVERSET")};
  for (int nargs : {2, 3, 1000, std::numeric_limits<int>::max(), 0, -1, std::numeric_limits<int>::min()}) {
    SCOPED_TRACE(nargs);
    const CResult byName = C([&](char** r) { return ql2_invoke(object, "GetInfo", 0, one, nargs, r); });
    EXPECT_EQ(byName.error, 450);
    EXPECT_TRUE(byName.isNull);
    const CResult byNumber = C([&](char** r) { return ql2_invoke(object, nullptr, DispatchId(18), one, nargs, r); });
    EXPECT_EQ(byNumber.error, 450);
  }
  EXPECT_STREQ(ql2_error_text(), "Wrong number of arguments or invalid property assignment");
  EXPECT_EQ(C([&](char** r) { return ql2_invoke(object, "GetInfo", 0, one, 1, r); }).text, q->GetInfo("AVERSET"));
}

TEST_F(LateBindingTest, ConversionErrorsAreFailedCallsAndTheProcessGoesOn) {
  StartEmulator();
  const auto search = [&] { return std::stoi(C([&](char** r) { return ql2_FND(object, r); }).text); };
  ASSERT_EQ(FindEmulator(3, search), 3);

  struct Case {
    const char* what;
    CResult got;
    int error;
    const char* text;
  };
  const Case cases[] = {
      {"AVER text", C([&](char** r) { return ql2_SetEnhance(object, ql2_text("AVER"), ql2_text("many"), r); }), 13,
       "Type mismatch"},
      {"AVER huge", C([&](char** r) { return ql2_SetEnhance(object, ql2_text("AVER"), ql2_double(1e6), r); }), 6,
       "Overflow"},
      {"QueryRXCal -1", C([&](char** r) { return ql2_QueryRXCal(object, -1, r); }), 9, "Subscript out of range"},
      {"QueryRXCal 3073", C([&](char** r) { return ql2_QueryRXCal(object, 3073, r); }), 9, "Subscript out of range"},
      {"TDP without order",
       C([&](char** r) { return ql2_SetEnhance(object, ql2_text("TDP"), ql2_text("RES,50,KAISERB"), r); }), 9,
       "Subscript out of range"},
      // Members with their own trap answer "Error" instead.
      {"SetFreqPlan text",
       C([&](char** r) {
         return ql2_SetFreqPlan(object, ql2_text("start"), ql2_double(1), ql2_integer(101), ql2_integer(0), r);
       }),
       0, "Error"},
      {"SetRef text", C([&](char** r) { return ql2_SetRef(object, ql2_text("S21"), ql2_text("long"), r); }), 0,
       "Error"},
      {"null object", C([&](char** r) { return ql2_DLLVer(nullptr, r); }), 91, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got.error, c.error);
    if (c.error == 0) {
      EXPECT_EQ(c.got.text, c.text);
    } else {
      EXPECT_TRUE(c.got.isNull);
    }
  }
  // The settings are unchanged and the object goes on answering.
  EXPECT_EQ(C([&](char** r) { return ql2_GetInfo(object, "AVERSET", r); }).text, "1");
  EXPECT_EQ(ql2_error_number(), 0);
  EXPECT_STREQ(ql2_error_text(), "");
}

// A 16-bit integer argument beyond -32768..32767 is an overflow, as any
// conversion to a 16-bit integer is, never a wrapped value; and a call gives
// back only what the member takes by reference.
TEST_F(LateBindingTest, SixteenBitIntegersDoNotWrapAndByValueArgumentsStayTheCallers) {
  StartEmulator();
  const auto search = [&] { return std::stoi(C([&](char** r) { return ql2_FND(object, r); }).text); };
  ASSERT_EQ(FindEmulator(3, search), 3);
  auto integer = [](int v) { return ql2_variant{QL2_INTEGER, v, 0, nullptr}; };
  const struct {
    const char* what;
    const char* member;
    std::vector<ql2_variant> args;
    int error;
  } rows[] = {
      // 65537 would wrap to segment 1, 65586 to 50 ohms, 100000 to -31072.
      {"segment 65537", "SetLimits",
       {integer(65537), ql2_text("S21"), ql2_double(10), ql2_double(20), ql2_double(-1), ql2_double(1)}, 6},
      {"impedance 65586", "SetSysZo", {integer(65586), ql2_text("False")}, 6},
      {"entry 100000", "QueryRXCal", {integer(100000)}, 6},
      {"averages -32769 in a variant", "SetEnhance", {ql2_text("AVER"), integer(-32769)}, 6},
      {"entry 32767 fits", "QueryRXCal", {integer(32767)}, 9},
      {"entry -32768 fits", "QueryRXCal", {integer(-32768)}, 9},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<ql2_variant> args = row.args;
    const CResult got = C([&](char** r) {
      return ql2_invoke(object, row.member, 0, args.data(), static_cast<int>(args.size()), r);
    });
    EXPECT_EQ(got.error, row.error);
    for (std::size_t k = 0; k < args.size(); ++k) {
      EXPECT_EQ(args[k].type, row.args[k].type) << k;
      EXPECT_EQ(args[k].integer, row.args[k].integer) << k;
    }
  }
  EXPECT_EQ(C([&](char** r) { return ql2_SetLimits(object, 1, "S21", ql2_text("?"), ql2_double(0), ql2_double(0),
                                                   ql2_double(0), r); }).text,
            "0,0,-400,400");
  EXPECT_EQ(st().shared.settings.SystemZ0, 50);

  // A number given for a 16-bit parameter is converted for the call only.
  std::vector<ql2_variant> byValue = {ql2_double(2.4), ql2_text("S21"), ql2_double(10), ql2_double(20),
                                      ql2_double(-1), ql2_double(1)};
  ASSERT_EQ(C([&](char** r) { return ql2_invoke(object, "SetLimits", 0, byValue.data(), 6, r); }).text, "OK");
  EXPECT_EQ(byValue[0].type, QL2_DOUBLE);
  EXPECT_EQ(byValue[0].number, 2.4);
}

int AnswerYes(void* user, const char* style, const char* title, const char* text, const char*) {
  *static_cast<std::string*>(user) += std::string(style) + "|" + title + "|" + text + "\n";
  return 6;
}

TEST_F(LateBindingTest, MessageHandlerAnswersTheLibrarysMessages) {
  std::string seen;
  ql2_set_message_handler(&AnswerYes, &seen);
  EXPECT_EQ(MsgBox("Sure?", MsgButtons::YesNo, MsgStyle::Question, "Title"), MsgResult::Yes);
  ql2_set_message_handler(nullptr, nullptr);
  EXPECT_EQ(seen, "question|Title|Sure?\n");
}

}  // namespace
}  // namespace qv::lib::testing
